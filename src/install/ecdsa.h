// ECDSA P-256 signature checks over SHA-256, on OpenSSL's libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

// A public key as trust files and the built-in root carry it: the DER
// SubjectPublicKeyInfo of an uncompressed P-256 point.
constexpr size_t P256_SPKI_LEN = 91;
constexpr size_t P256_SPKI_PREFIX_LEN = 26;
extern const unsigned char p256_spki_prefix[P256_SPKI_PREFIX_LEN];

// 1 when the key is the 26-byte P-256 header followed by 0x04 (an
// uncompressed point; the point itself is checked when it is used).
int p256_spki_form_ok(const unsigned char *key);

// 1 when sig (an X9.62 DER signature of 8 to 72 bytes) is valid for the
// SHA-256 of the message under key; 0 for every other outcome.
int ecdsa_p256_verify(const unsigned char *key, const void *message, size_t message_len, const unsigned char *sig,
                      size_t sig_len);
