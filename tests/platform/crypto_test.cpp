/*
 * Tests the hashing and sealing functions. SHA-256 is checked against fixed digests, in both hex
 * and raw form. A sealed box, keyed by a digest, must open only with its own key and must reject
 * any changed bit. Two seals of the same text must differ, and a box made by another
 * implementation must open byte for byte.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

namespace zelvik::platform::crypto {
namespace {

TEST(Crypto, SHA256KnownAnswers) {
  struct Case {
    std::string data, hex;
  };
  // Hex digests of the empty string, a short string and a 1000-byte one, checked as given.
  for (const auto& c : std::vector<Case>{
           {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"}}) {
    auto hex = SHA256Hex(c.data);
    ASSERT_TRUE(hex.ok()) << hex.error().Message();
    EXPECT_EQ(hex.value(), c.hex);
    auto digest = SHA256(c.data);
    ASSERT_TRUE(digest.ok());
    // The raw digest's first byte must equal the first two hex digits, tying the two forms
    // together.
    EXPECT_EQ(digest.value()[0], std::stoi(c.hex.substr(0, 2), nullptr, 16));
  }
}

TEST(Crypto, BoxesOpenWithTheirKeyOnly) {
  const Key key = SHA256("key material").value();
  const Key other = SHA256("other material").value();
  for (const std::string& plaintext : {std::string(), std::string("x"), std::string(5000, 'q')}) {
    auto box = Seal(key, plaintext);
    ASSERT_TRUE(box.ok()) << box.error().Message();
    // 28 extra bytes are the AES-GCM layout: a 12-byte nonce in front and a 16-byte tag. An empty
    // plaintext gives a 28-byte box.
    EXPECT_EQ(box.value().size(), plaintext.size() + 28);
    EXPECT_EQ(Open(key, box.value()).value, plaintext);
    EXPECT_EQ(Open(other, box.value()).err.Message(), "cipher: message authentication failed");
    std::string flipped = box.value();
    // Flipping one bit in the middle must break authentication.
    flipped[flipped.size() / 2] ^= 1;
    EXPECT_FALSE(Open(key, flipped).ok());
  }
  // Two boxes of one plaintext differ: each has its own nonce.
  EXPECT_NE(Seal(key, "same").value(), Seal(key, "same").value());
  // Five bytes fail the size check, while twenty pass it and fail authentication, so the size
  // floor lies between 6 and 20 bytes.
  EXPECT_EQ(Open(key, "short").error().Message(), "ciphertext too short");
  EXPECT_EQ(Open(key, std::string(20, 'x')).error().Message(), "cipher: message authentication failed");
}

// A box made by another AES-GCM implementation (nonce 00..0b) opens on every system: the box
// is the vault's file format, so every implementation must agree byte for byte.
TEST(Crypto, OpensABoxMadeElsewhere) {
  const Key key = SHA256("key material").value();
  const std::string hex =
      "000102030405060708090a0bb3c6aba81cc5f6d930752e8af70dc62bc4e0f18f3c4f5bb7c98902c82c0a9fc5126582";
  std::string box;
  // Two hex digits make one byte. The 47 bytes are the 12-byte nonce, 19 bytes of ciphertext for
  // the 19-character plaintext, and a 16-byte tag.
  for (std::size_t i = 0; i < hex.size(); i += 2) box += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  auto opened = Open(key, box);
  ASSERT_TRUE(opened.ok()) << opened.error().Message();
  EXPECT_EQ(opened.value(), "a vault of one line");
}

}  // namespace
}  // namespace zelvik::platform::crypto
