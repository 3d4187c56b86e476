// A source over 4 GiB (sparse, so it costs no disk): ISIZE holds its size
// modulo 2^32 and gzip still accepts the member.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kiln/gzip/gzip_pipeline.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace orvtest {
namespace {

TEST(GZipLargeFile, IsizeIsTheSizeModuloTwoToThe32) {
  ScratchDir dir;
  const std::string source = dir / "sparse";
  const std::uint64_t size = (std::uint64_t{1} << 32) + 12345;
  {
    std::ofstream out(source, std::ios::binary);
    out << "head";
    out.seekp(static_cast<std::streamoff>(size - 4));
    out << "tail";
  }
  ASSERT_EQ(std::filesystem::file_size(source), size);

  kiln::gzip::GZipBuilder builder;
  kiln::gzip::GZipDeflater deflater;
  kiln::gzip::GZipWriter writer;
  ASSERT_TRUE(kiln::gzip::PrepareGZipPipeline(builder, deflater, writer));
  ASSERT_TRUE(builder.Start());
  kiln::gzip::GZIPQUEUEITEM* item = builder.CreateItem();
  item->file_tag = 1;
  item->source_path = source;
  item->destination_path = source + ".gz";
  builder.Push(item);
  builder.Finish();
  builder.Stop();
  EXPECT_EQ(builder.ErrorCount() + deflater.ErrorCount() + writer.ErrorCount(), 0u);
  builder.Cleanup();

  const std::string member = ReadAll(source + ".gz");
  ASSERT_GT(member.size(), 8u);
  std::uint32_t isize = 0;
  for (int i = 3; i >= 0; --i)
    isize = (isize << 8) | static_cast<std::uint8_t>(member[member.size() - 4 + i]);
  EXPECT_EQ(isize, 12345u);

  const ProgramResult where = RunProgram({"/bin/sh", "-c", "command -v gzip"});
  if (where.exit_status != 0) GTEST_SKIP() << "gzip missing: only ISIZE was checked";
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "gzip -t \"$0\"", source + ".gz"}).exit_status, 0);
}

}  // namespace
}  // namespace orvtest
