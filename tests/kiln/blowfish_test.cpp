#include "kiln/crypto/blowfish.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiln {
namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

BlowfishKey KeyOf(const std::vector<std::uint8_t>& bytes) {
  BlowfishKey key;
  SetKey(key, bytes.data(), bytes.size());
  return key;
}

// The published ECB table (Eric Young's vectors): key, clear, cipher.
constexpr const char* kEcbVectors[][3] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published variable-length-key table: the first n bytes of one key
// (n = 1 ... 24) on the clear block FEDCBA9876543210.
constexpr const char* kSetKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};
constexpr const char* kSetKeyKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
constexpr const char* kSetKeyClear = "FEDCBA9876543210";

TEST(Blowfish, ReproducesThePublishedEcbVectorsBothWays) {
  for (const auto& [key_hex, clear_hex, cipher_hex] : kEcbVectors) {
    const BlowfishKey key = KeyOf(FromHex(key_hex));
    std::vector<std::uint8_t> block = FromHex(clear_hex);
    EncryptBlocks(key, block.data(), block.size());
    EXPECT_EQ(block, FromHex(cipher_hex)) << key_hex << " / " << clear_hex;
    DecryptBlocks(key, block.data(), block.size());
    EXPECT_EQ(block, FromHex(clear_hex)) << key_hex << " / " << cipher_hex;
  }
}

TEST(Blowfish, ReproducesThePublishedVariableKeyLengthVectors) {
  const std::vector<std::uint8_t> full_key = FromHex(kSetKeyKey);
  for (std::size_t length = 1; length <= std::size(kSetKeyCiphers); ++length) {
    BlowfishKey key;
    SetKey(key, full_key.data(), length);
    std::vector<std::uint8_t> block = FromHex(kSetKeyClear);
    EncryptBlocks(key, block.data(), block.size());
    EXPECT_EQ(block, FromHex(kSetKeyCiphers[length - 1])) << "key length " << length;
  }
}

// Bulk buffers go through the interleaved path; every block must still equal
// the block enciphered alone, whatever its position in a group.
TEST(Blowfish, BulkBuffersMatchBlockByBlockAndRoundTrip) {
  const BlowfishKey key = KeyOf(FromHex("0123456789ABCDEFF0E1D2C3B4A59687"));
  for (const std::size_t blocks : {1u, 3u, 4u, 5u, 9u, 131u}) {
    std::vector<std::uint8_t> plain(blocks * 8);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13 + 5);

    std::vector<std::uint8_t> bulk = plain;
    EncryptBlocks(key, bulk.data(), bulk.size());
    for (std::size_t b = 0; b < blocks; ++b) {
      std::uint8_t single[8];
      std::memcpy(single, plain.data() + b * 8, 8);
      EncryptBlocks(key, single, 8);
      ASSERT_EQ(std::memcmp(single, bulk.data() + b * 8, 8), 0) << blocks << " blocks, block " << b;
    }

    std::vector<std::uint8_t> copied(bulk.size());
    DecryptBlocksTo(key, bulk.data(), copied.data(), bulk.size());
    EXPECT_EQ(copied, plain);
    DecryptBlocks(key, bulk.data(), bulk.size());
    EXPECT_EQ(bulk, plain);
  }
}

TEST(Blowfish, KeysBeyond56BytesAreCutAndShortKeysRepeat) {
  std::vector<std::uint8_t> long_key(57);
  for (std::size_t i = 0; i < long_key.size(); ++i) long_key[i] = static_cast<std::uint8_t>(i + 1);
  BlowfishKey cut;
  SetKey(cut, long_key.data(), 57);
  BlowfishKey first56;
  SetKey(first56, long_key.data(), 56);
  EXPECT_EQ(std::memcmp(cut.p, first56.p, sizeof cut.p), 0);
  EXPECT_EQ(std::memcmp(cut.s, first56.s, sizeof cut.s), 0);

  // One byte cycles through all 72 key bytes of the P-array: the same
  // schedule as that byte written out eight times.
  const std::uint8_t one = 0x5A;
  const std::vector<std::uint8_t> eight(8, 0x5A);
  BlowfishKey short_key;
  SetKey(short_key, &one, 1);
  const BlowfishKey spelled_out = KeyOf(eight);
  EXPECT_EQ(std::memcmp(short_key.p, spelled_out.p, sizeof short_key.p), 0);
}

TEST(Blowfish, RefusesBadLengthsBeforeTouchingAByte) {
  BlowfishKey key;
  const std::uint8_t byte = 0;
  try {
    SetKey(key, &byte, 0);
    ADD_FAILURE() << "no exception for an empty key";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Incorrect key length");
  }

  key = KeyOf(FromHex("0011223344556677"));
  for (const std::size_t length : {0u, 12u, 7u}) {
    std::vector<std::uint8_t> buffer(16, 0xAB);
    std::vector<std::uint8_t> target(16, 0xCD);
    const auto expect_refused = [&](auto&& call, const char* what) {
      try {
        call();
        ADD_FAILURE() << what << " accepted length " << length;
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Incorrect buffer length") << what;
      }
    };
    expect_refused([&] { EncryptBlocks(key, buffer.data(), length); }, "EncryptBlocks");
    expect_refused([&] { DecryptBlocks(key, buffer.data(), length); }, "DecryptBlocks");
    expect_refused([&] { DecryptBlocksTo(key, buffer.data(), target.data(), length); },
                   "DecryptBlocksTo");
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, 0xAB));
    EXPECT_EQ(target, std::vector<std::uint8_t>(16, 0xCD));
  }
}

}  // namespace
}  // namespace kiln
