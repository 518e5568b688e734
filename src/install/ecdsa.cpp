/*
 * Verifies P-256 signatures in stages, cheapest first: pointers, lengths and the fixed key header,
 * then the point as a key on the curve, then the signature over the message's hash. Malformed
 * input and a wrong signature give the same 0. Once OpenSSL has been called its error queue is
 * cleared before returning, so later callers in the thread find no leftovers.
 */
#include "install/ecdsa.h"

#include <cstring>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

const unsigned char p256_spki_prefix[P256_SPKI_PREFIX_LEN] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
    0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00,
};

namespace {

// Exactly 4194304 bytes, 4 MiB, are still accepted.
constexpr size_t MESSAGE_LIMIT = 4194304;

// A public key object from the 65-byte uncompressed point; null when the
// point is not on the curve.
EVP_PKEY *p256_key_from_point(const unsigned char *point) {
    // params only borrows this array and the point, so both must live until fromdata has run.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, (void *)point, 65),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    // If creating or initialising the context fails, key is still null, so the one test below
    // covers each failure.
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    if (!key) return nullptr;
    // fromdata does not always check the point; make sure it is on the curve.
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    int ok = check && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!ok) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    // The caller now owns the key and must free it.
    return key;
}

}  // namespace

int p256_spki_form_ok(const unsigned char *key) {
    return key && memcmp(key, p256_spki_prefix, P256_SPKI_PREFIX_LEN) == 0 && key[P256_SPKI_PREFIX_LEN] == 0x04;
}

// No key length is passed: key must have 91 readable bytes, 26 of header and 65 of point.
int ecdsa_p256_verify(const unsigned char *key, const void *message, size_t message_len, const unsigned char *sig,
                      size_t sig_len) {
    if (message_len > MESSAGE_LIMIT || !key || !sig || sig_len < 8 || sig_len > 72) return 0;
    if (!message && message_len > 0) return 0;
    if (!p256_spki_form_ok(key)) return 0;
    EVP_PKEY *pkey = p256_key_from_point(key + P256_SPKI_PREFIX_LEN);
    if (!pkey) {
        ERR_clear_error();
        return 0;
    }
    int verdict = 0;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // Gives OpenSSL a valid pointer when the message is empty and may be null.
    static const unsigned char empty = 0;
    if (md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1)
        verdict = EVP_DigestVerify(md, sig, sig_len, message_len ? (const unsigned char *)message : &empty,
                                   message_len) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(pkey);
    ERR_clear_error();
    return verdict;
}
