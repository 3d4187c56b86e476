#include "kiln/crypto/md5.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace kiln {
namespace {

std::string Hex(const MD5Checksum::Digest& digest) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

TEST(MD5Checksum, GivesTheDigestsOfRfc1321InPiecesAndStartsOverAfterFinal) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  MD5Checksum checksum;
  for (const auto& c : cases) {
    // Fed in uneven pieces: the digest must not depend on how data arrives.
    for (std::size_t offset = 0; offset < c.input.size(); offset += 7) {
      checksum.Update(c.input.data() + offset, std::min<std::size_t>(7, c.input.size() - offset));
    }
    EXPECT_EQ(Hex(checksum.Final()), c.digest) << c.input;
  }
}

}  // namespace
}  // namespace kiln
