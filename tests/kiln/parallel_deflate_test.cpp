#include "kiln/stream/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/zip_tree.h"

namespace orvtest {
namespace {

using kiln::stream::ParallelDeflate;
using Work = ParallelDeflate::Work;

// Inflates one raw deflate stream; false when `compressed` is not exactly
// one whole valid stream.
bool Inflate(const std::string& compressed, std::string& plain) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  plain.clear();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  int result = Z_OK;
  char out[1 << 16];
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    result = inflate(&z, Z_NO_FLUSH);
    plain.append(out, sizeof out - z.avail_out);
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

std::string Bytes(const ParallelDeflate::Block& block) {
  const auto output = block.Output();
  return {reinterpret_cast<const char*>(output.data()), output.size()};
}

void Fill(ParallelDeflate::Block& block, const std::string& bytes) {
  block.Input().Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Text in which 8 KiB of random bytes come back again and again, so that
// parts refer to bytes several parts before them: a part primed with the
// wrong bytes inflates to the wrong content.
std::string Repetitive(std::size_t size) {
  const std::string motif = RandomBytes(8 << 10, 3);
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += (i % 3 == 0) ? motif : TextBytes(1000 + i * 37) + RandomBytes(500, i);
  }
  text.resize(size);
  return text;
}

// The parts of one stream, laid end to end, are one deflate stream that
// inflates to the whole input, however the input was cut; copies between
// them come back unchanged and in their place.
TEST(ParallelDeflate, PartsJoinIntoOneStreamOfTheWholeInput) {
  struct Case {
    const char* what;
    std::vector<std::size_t> cuts;
    bool incompressible = false;
  };
  const Case cases[] = {
      {"one whole stream", {300000}},
      {"an empty stream", {0}},
      {"a tiny stream", {5}},
      {"parts of 1 MiB", {1 << 20, 1 << 20, 1 << 20}},
      {"parts shorter than the window", {10000, 5000, 20000, 40000, 3, 70000}},
      {"an empty last part", {70000, 0}},
      {"incompressible parts", {100000, 65535, 0}, true},
  };
  ParallelDeflate deflate(8, 4 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t total = 0;
    for (const std::size_t cut : c.cuts) total += cut;
    const std::string input = c.incompressible ? RandomBytes(total, 5) : Repetitive(total);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < c.cuts.size(); ++i) {
      auto block = deflate.NewBlock();
      Fill(*block, input.substr(offset, c.cuts[i]));
      offset += c.cuts[i];
      const bool first = i == 0, last = i + 1 == c.cuts.size();
      deflate.Submit(std::move(block), first && last ? Work::kWholeStream
                                       : first       ? Work::kFirstPart
                                       : last        ? Work::kLastPart
                                                     : Work::kNextPart);
      auto copy = deflate.NewBlock();
      Fill(*copy, "copy " + std::to_string(i));
      deflate.Submit(std::move(copy), Work::kCopy);
    }
    std::string stream;
    for (std::size_t i = 0; i < c.cuts.size(); ++i) {
      auto part = deflate.TakeOldest(true);
      ASSERT_TRUE(part && part->Ok());
      stream += Bytes(*part);
      auto copy = deflate.TakeOldest(true);
      ASSERT_TRUE(copy);
      EXPECT_EQ(Bytes(*copy), "copy " + std::to_string(i));
      deflate.Recycle(std::move(part));
      deflate.Recycle(std::move(copy));
    }
    EXPECT_FALSE(deflate.HasPending());
    std::string plain;
    ASSERT_TRUE(Inflate(stream, plain));
    EXPECT_TRUE(plain == input);
  }
}

// Many streams through a bounded number of blocks in flight, the way the
// deflater stages feed it: each comes back whole and in submission order,
// and after a discard (a stop) the next stream starts clean.
TEST(ParallelDeflate, StreamsComeBackInTheOrderTheyWentIn) {
  ParallelDeflate deflate(9, 1 << 20);
  std::vector<std::string> sent, received;
  auto take = [&](bool wait) {
    auto block = deflate.TakeOldest(wait);
    if (!block) return false;
    std::string plain;
    EXPECT_TRUE(block->Ok() && Inflate(Bytes(*block), plain));
    received.push_back(plain);
    deflate.Recycle(std::move(block));
    return true;
  };
  for (int i = 0; i < 300; ++i) {
    while (!deflate.HasRoom()) take(true);
    sent.push_back(i % 7 == 0 ? RandomBytes(200000, i) : TextBytes(100 + i * 53));
    auto block = deflate.NewBlock();
    Fill(*block, sent.back());
    deflate.Submit(std::move(block), Work::kWholeStream);
    while (take(false)) {
    }
  }
  while (take(true)) {
  }
  EXPECT_TRUE(received == sent);

  auto cut = deflate.NewBlock();
  Fill(*cut, TextBytes(50000));
  deflate.Submit(std::move(cut), Work::kFirstPart);
  deflate.Discard();
  EXPECT_FALSE(deflate.HasPending());
  const std::string after = Repetitive(100000);
  auto whole = deflate.NewBlock();
  Fill(*whole, after);
  deflate.Submit(std::move(whole), Work::kFirstPart);
  auto end = deflate.NewBlock();
  deflate.Submit(std::move(end), Work::kLastPart);
  std::string stream;
  while (auto block = deflate.TakeOldest(true)) stream += Bytes(*block);
  std::string plain;
  ASSERT_TRUE(Inflate(stream, plain));
  EXPECT_TRUE(plain == after);
}


// The stages hand OrderedDeflate a stream in items of their buffer size, and
// send each block on with its record; the record of the item that ends the
// stream must go with the block that ends it and with no other, or the
// writer closes the entry early. Streams of sizes around the whole capacity
// and the part size, in items of a size that does and does not divide them.
TEST(OrderedDeflate, OnlyTheBlockThatEndsAStreamCarriesTheLastRecord) {
  struct Record {
    std::size_t item = 0;
    bool last = false;
  };
  constexpr std::size_t kWhole = 4 << 20, kPart = 1 << 20;
  kiln::stream::OrderedDeflate<Record> deflate(8, kWhole, kPart);
  for (const std::size_t item_size : {std::size_t{1} << 20, std::size_t{300000}}) {
    for (const std::size_t size : {kWhole - 1, kWhole, kWhole + 1, kWhole + kPart / 2,
                                   3 * kWhole + 5}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in items of " + std::to_string(item_size));
      const std::string input = Repetitive(size);
      std::string stream;
      std::vector<Record> sent;
      const auto send = [&](const Record& record, const ParallelDeflate::Block& block) {
        sent.push_back(record);
        stream += Bytes(block);
        return plat::DWORD{0};
      };
      const auto stopping = [] { return false; };
      deflate.BeginStream(false);
      const std::size_t items = (size + item_size - 1) / item_size;
      for (std::size_t i = 0; i < items; ++i) {
        const std::string item = input.substr(i * item_size, item_size);
        const bool last = i + 1 == items;
        ASSERT_EQ(deflate.AddToStream(reinterpret_cast<const std::uint8_t*>(item.data()),
                                      item.size(), last, Record{i, last}, send, stopping),
                  0u);
      }
      ASSERT_EQ(deflate.SendFinished(true, send, stopping), 0u);
      ASSERT_FALSE(sent.empty());
      for (std::size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_FALSE(sent[i].last) << "block " << i;
      EXPECT_TRUE(sent.back().last);
      EXPECT_EQ(sent.back().item, items - 1);
      std::string plain;
      ASSERT_TRUE(Inflate(stream, plain));
      EXPECT_TRUE(plain == input);
    }
  }
}

}  // namespace
}  // namespace orvtest
