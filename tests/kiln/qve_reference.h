#pragma once
// A second, minimal QVE writer and reader for the tests, written from the
// format table alone: zlib's raw deflate at level 6 (what any conforming
// writer may use) instead of the codec's libdeflate, kiln's Blowfish and
// MD5 for the cipher and the digest. The pieces are exposed one by one so
// that tests can assemble damaged files.

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kiln/crypto/blowfish.h"
#include "kiln/crypto/md5.h"

namespace orvtest::qveref {

constexpr std::size_t kChunk = 4 << 20;

inline std::string U32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
inline std::string U64(std::uint64_t v) {
  return U32(static_cast<std::uint32_t>(v)) + U32(static_cast<std::uint32_t>(v >> 32));
}
inline std::uint64_t Load(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return v;
}

inline std::string Md5(const std::string& data) {
  kiln::MD5Checksum md5;
  md5.Update(data.data(), data.size());
  const auto digest = md5.Final();
  return {digest.begin(), digest.end()};
}

inline kiln::BlowfishKey Key(const std::string& password) {
  kiln::BlowfishKey key;
  kiln::SetKey(key, reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  return key;
}

inline std::string FileHeader(std::uint32_t version = 1) {
  std::string header = "BrightwaterlabEncryption" + U32(version);
  header.resize(64, '\0');
  return header;
}

// UTF-16LE with the terminator.
inline std::string Name(const std::u16string& name) {
  std::string out;
  for (char16_t c : name) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out + std::string(2, '\0');
}
// The same for an ASCII name.
inline std::string Name(const std::string& name) { return Name(std::u16string(name.begin(), name.end())); }

inline std::string StreamHeader(std::uint32_t name_size, std::uint64_t stored,
                                std::uint64_t uncompressed, const std::string& md5) {
  return U32(name_size) + U64(stored) + U64(uncompressed) + md5;
}

// One raw deflate stream of `data` (zlib, level 6, window 15, memory level 8).
inline std::string Deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Inflates one raw deflate stream; false unless it ends exactly at the end
// of `data`.
inline bool Inflate(const std::string& data, std::string& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  out.assign(kChunk + 8, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

// The plain bytes padded to whole cipher blocks and enciphered.
inline std::string Encipher(std::string plain, const std::string& password) {
  plain.resize((plain.size() + 7) / 8 * 8, '\0');
  kiln::EncryptBlocks(Key(password), reinterpret_cast<std::uint8_t*>(plain.data()), plain.size());
  return plain;
}

// A whole chunk: c, u, then the compressed ciphertext.
inline std::string Chunk(const std::string& plain, const std::string& password) {
  const std::string compressed = Deflate(Encipher(plain, password));
  return U32(static_cast<std::uint32_t>(compressed.size())) +
         U32(static_cast<std::uint32_t>(plain.size())) + compressed;
}

// A whole stream: header, name, chunks of at most `chunk` bytes, terminator.
inline std::string Stream(const std::u16string& name, const std::string& data,
                          const std::string& password, std::size_t chunk = kChunk) {
  std::string body;
  for (std::size_t at = 0; at < data.size(); at += chunk)
    body += Chunk(data.substr(at, chunk), password);
  body += U32(0);
  const std::string stored_name = Name(name);
  return StreamHeader(static_cast<std::uint32_t>(stored_name.size()), body.size(), data.size(),
                      Md5(data)) +
         stored_name + body;
}
inline std::string Stream(const std::string& name, const std::string& data,
                          const std::string& password, std::size_t chunk = kChunk) {
  return Stream(std::u16string(name.begin(), name.end()), data, password, chunk);
}

struct ReadStream {
  std::u16string wide_name;  // as stored, without the terminator
  std::string name;          // the low bytes of wide_name, for ASCII names
  std::string data;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;  // (c, u)
  std::uint64_t stored_size = 0;
};

// Reads a whole QVE file, failing the test at the first deviation from the
// format.
inline std::vector<ReadStream> Read(const std::string& file, const std::string& password) {
  std::vector<ReadStream> streams;
  if (file.size() < 64 || file.substr(0, 64) != FileHeader()) {
    ADD_FAILURE() << "bad file header";
    return streams;
  }
  std::size_t at = 64;
  while (at < file.size()) {
    ReadStream s;
    const auto name_size = static_cast<std::size_t>(Load(file, at, 4));
    s.stored_size = Load(file, at + 4, 8);
    const std::uint64_t uncompressed = Load(file, at + 12, 8);
    const std::string md5 = file.substr(at + 20, 16);
    at += 36;
    for (std::size_t i = 0; i + 2 < name_size; i += 2) {
      s.wide_name += static_cast<char16_t>(Load(file, at + i, 2));
      s.name += file.at(at + i);
    }
    EXPECT_EQ(file.substr(at + name_size - 2, 2), std::string(2, '\0')) << "name terminator";
    at += name_size;
    const std::size_t body_start = at;
    for (;;) {
      const auto c = static_cast<std::uint32_t>(Load(file, at, 4));
      at += 4;
      if (c == 0) break;
      const auto u = static_cast<std::uint32_t>(Load(file, at, 4));
      std::string cipher;
      EXPECT_TRUE(Inflate(file.substr(at + 4, c), cipher)) << "chunk " << s.chunks.size();
      EXPECT_EQ(cipher.size(), (u + 7) / 8 * 8) << "chunk " << s.chunks.size();
      if (cipher.size() % 8 != 0 || cipher.empty()) return streams;
      kiln::DecryptBlocks(Key(password), reinterpret_cast<std::uint8_t*>(cipher.data()),
                          cipher.size());
      s.data += cipher.substr(0, u);
      s.chunks.emplace_back(c, u);
      at += 4 + c;
    }
    EXPECT_EQ(s.stored_size, at - body_start) << s.name;
    EXPECT_EQ(uncompressed, s.data.size()) << s.name;
    EXPECT_EQ(md5, Md5(s.data)) << s.name;
    streams.push_back(std::move(s));
  }
  EXPECT_EQ(at, file.size());
  return streams;
}

}  // namespace orvtest::qveref
