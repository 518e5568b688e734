/*
 * Signs with test keys, then checks that the untouched case verifies and that single departures
 * from it do not. The first test changes key, message and signature; the second passes bad
 * lengths, null pointers and malformed keys. All refusals return the same 0, so each case departs
 * from valid input in one respect.
 */
#include "install/ecdsa.h"

#include <gtest/gtest.h>

#include "install/test_support.h"

namespace {

TEST(EcdsaP256Verify, AcceptsOnlyTheExactMessageUnderTheSigningKey) {
    test_key key, other;
    const std::string message = "{\"format\": 1}\n";
    std::string sig = key.sign(message);
    auto verify = [&](const test_key &k, const std::string &m, const std::string &s) {
        return ecdsa_p256_verify(k.pub.data(), m.data(), m.size(), (const unsigned char *)s.data(), s.size());
    };
    EXPECT_EQ(verify(key, message, sig), 1);
    EXPECT_EQ(verify(other, message, sig), 0);
    std::string tampered = message;
    tampered[3] ^= 1;
    EXPECT_EQ(verify(key, tampered, sig), 0);
    EXPECT_EQ(verify(key, message + " ", sig), 0);
    std::string bad_sig = sig;
    // The last byte belongs to the second number of the signature, so the DER framing stays
    // intact.
    bad_sig[bad_sig.size() - 1] ^= 1;
    EXPECT_EQ(verify(key, message, bad_sig), 0);
    // An empty message has a hash of its own and can be signed like any other.
    EXPECT_EQ(verify(key, "", key.sign("")), 1);
}

TEST(EcdsaP256Verify, RefusesMalformedInputWithoutTrying) {
    test_key key;
    const std::string message = "index";
    std::string sig = key.sign(message);
    const unsigned char *s = (const unsigned char *)sig.data();
    // Signature lengths outside 8..72 never verify.
    std::string short_sig(7, '\x30'), long_sig(73, '\x30');
    EXPECT_EQ(ecdsa_p256_verify(key.pub.data(), message.data(), message.size(), (const unsigned char *)short_sig.data(), 7), 0);
    EXPECT_EQ(ecdsa_p256_verify(key.pub.data(), message.data(), message.size(), (const unsigned char *)long_sig.data(), 73), 0);
    EXPECT_EQ(ecdsa_p256_verify(nullptr, message.data(), message.size(), s, sig.size()), 0);
    EXPECT_EQ(ecdsa_p256_verify(key.pub.data(), message.data(), message.size(), nullptr, sig.size()), 0);
    // One byte over the limit. The message really has 5 bytes, so this relies on the length being
    // refused before the message is read.
    EXPECT_EQ(ecdsa_p256_verify(key.pub.data(), message.data(), 4194305, s, sig.size()), 0);

    p256_public_key wrong_header = key.pub;
    wrong_header[5] ^= 1;
    EXPECT_EQ(ecdsa_p256_verify(wrong_header.data(), message.data(), message.size(), s, sig.size()), 0);
    p256_public_key compressed = key.pub;
    // The header still matches; 0x02 marks a compressed point, which is refused.
    compressed[P256_SPKI_PREFIX_LEN] = 0x02;
    EXPECT_EQ(ecdsa_p256_verify(compressed.data(), message.data(), message.size(), s, sig.size()), 0);
    p256_public_key off_curve = key.pub;
    // Alters the y coordinate but leaves header and marker alone, so the form check passes and the
    // point itself must be refused.
    off_curve[P256_SPKI_LEN - 1] ^= 1;
    EXPECT_EQ(ecdsa_p256_verify(off_curve.data(), message.data(), message.size(), s, sig.size()), 0);
}

}  // namespace
