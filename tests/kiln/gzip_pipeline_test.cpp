#include "kiln/gzip/gzip_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/fs/file_info.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"
#include "support/stub_stream.h"

namespace orvtest {
namespace {

using kiln::gzip::GZIPQUEUEITEM;
namespace fs = std::filesystem;

constexpr std::size_t kKiB = 1024;

std::string MixedContent(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data;
  data.reserve(size);
  while (data.size() < size) {
    const std::size_t run = std::min<std::size_t>(size - data.size(), 1 + random() % 20000);
    const int kind = static_cast<int>(random() % 3);
    for (std::size_t i = 0; i < run; ++i)
      data += kind == 0   ? "lorem ipsum dolor sit amet "[i % 27]
              : kind == 1 ? static_cast<char>(random())
                          : '\0';
  }
  return data;
}

std::string RandomBytes(std::size_t size) {
  std::mt19937 random(size);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// The full path of a program on PATH, or "" when there is none.
std::string Tool(const std::string& name) {
  std::string path = RunProgram({"/bin/sh", "-c", "command -v " + name}).out;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// What `gzip -dc` makes of a file.
ProgramResult Gunzip(const std::string& file) { return RunProgram({Tool("gzip"), "-dc", file}); }

// The name bytes of a member's FNAME field.
std::string StoredName(const std::string& member) {
  const std::size_t end = member.find('\0', 10);
  return end == std::string::npos ? std::string() : member.substr(10, end - 10);
}

// Reads a 32-bit little-endian field.
std::uint32_t Field32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return v;
}

// A source that the builder reads through a supplied stream: it hands out
// its bytes in pieces, can fail with a read fault after some of them, and
// can hold a read until the test lets it go.
class ScriptedSource final : public StubStream {
 public:
  ScriptedSource(std::string data, std::size_t fail_after)
      : data_(std::move(data)), fail_after_(fail_after) {}

  // The read after `reads` pieces waits until Release() of the gate.
  void HoldAfter(int reads) { hold_after_ = reads; }
  void WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void LetGo() {
    std::lock_guard lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }

  std::uint32_t Release() override {
    const std::uint32_t left = StubStream::Release();
    if (left == 0) delete this;
    return left;
  }
  plat::HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    if (++reads_ > hold_after_) {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return let_go_; });
    }
    if (position_ >= fail_after_) {
      plat::SetLastError(plat::ERROR_READ_FAULT);
      return plat::E_FAIL;
    }
    const std::size_t n =
        std::min<std::size_t>({bytes, data_.size() - position_, fail_after_ - position_});
    std::copy_n(data_.data() + position_, n, static_cast<char*>(buffer));
    position_ += n;
    *read = static_cast<std::uint32_t>(n);
    return plat::S_OK;
  }
  plat::HRESULT Commit(std::uint32_t) override { return plat::S_OK; }
  plat::HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return plat::S_OK;
  }
  plat::HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return plat::S_OK;
  }
  plat::HRESULT Stat(plat::STATSTG* stat, std::uint32_t) override {
    *stat = {};
    stat->type = plat::STGTY_STREAM;
    stat->cbSize = data_.size();
    return plat::S_OK;
  }

 private:
  ~ScriptedSource() override = default;

  const std::string data_;
  const std::size_t fail_after_;
  std::size_t position_ = 0;
  int reads_ = 0;
  int hold_after_ = 1 << 30;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool let_go_ = false;
};

struct Event {
  std::uint64_t tag;
  std::uint32_t code;
  std::uintmax_t size_on_disk;  // of the destination, when the event came
};

class GZipPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kiln::gzip::PrepareGZipPipeline(builder_, deflater_, writer_));
    ASSERT_TRUE(builder_.Start());
  }
  void TearDown() override {
    builder_.Stop();
    builder_.ClearErrors();
    deflater_.ClearErrors();
    writer_.ClearErrors();
    builder_.Cleanup();
  }

  GZIPQUEUEITEM* NewItem(const std::string& source, const std::string& destination) {
    GZIPQUEUEITEM* item = builder_.CreateItem();
    item->file_tag = ++tags_;
    item->source_path = source;
    item->destination_path = destination;
    item->callback = &GZipPipelineTest::Record;
    item->user_data = this;
    return item;
  }
  // Compresses each source to source + ".gz" and waits for the chain.
  void Compress(const std::vector<std::string>& sources) {
    for (const std::string& source : sources) builder_.Push(NewItem(source, source + ".gz"));
    builder_.Finish();
  }

  static void Record(std::uint32_t code, GZIPQUEUEITEM* item, void* self) {
    auto* test = static_cast<GZipPipelineTest*>(self);
    std::error_code ignored;
    const std::uintmax_t size = fs::file_size(item->destination_path, ignored);
    std::lock_guard lock(test->mutex_);
    test->events_.push_back({item->file_tag, code, size});
  }
  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  ScratchDir dir_;
  kiln::gzip::GZipBuilder builder_;
  kiln::gzip::GZipDeflater deflater_;
  kiln::gzip::GZipWriter writer_;
  std::uint64_t tags_ = 0;
  std::mutex mutex_;
  std::vector<Event> events_;
};

// What outside readers make of our members: gzip tests and decompresses
// them, Python's gzip module reads the data, the stored name and the time.
TEST_F(GZipPipelineTest, OutsideReadersAcceptEveryMember) {
  const std::string gzip = Tool("gzip"), python = Tool("python3");
  if (gzip.empty() || python.empty()) GTEST_SKIP() << "gzip or python3 missing";
  struct Case {
    std::string name;
    std::size_t size;
  };
  const std::vector<Case> cases = {{"empty", 0},
                                   {"one.txt", 1},
                                   {"exactly-64k.bin", 64 * kKiB},
                                   {"64k-and-one.bin", 64 * kKiB + 1},
                                   {"mixed.dat", 3 * 1024 * kKiB + 17},
                                   {"日本語の名前.txt", 1000}};
  std::vector<std::string> sources;
  for (const Case& c : cases) {
    sources.push_back(dir_ / c.name);
    WriteAll(sources.back(), MixedContent(c.size, static_cast<unsigned>(c.size)));
  }
  Compress(sources);
  ASSERT_EQ(builder_.ErrorCount() + deflater_.ErrorCount() + writer_.ErrorCount(), 0u);

  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const std::string gz = source + ".gz";
    EXPECT_EQ(RunProgram({gzip, "-t", gz}).exit_status, 0);
    const ProgramResult unpacked = Gunzip(gz);
    EXPECT_EQ(unpacked.exit_status, 0);
    EXPECT_TRUE(unpacked.out == ReadAll(source));
    const ProgramResult read = RunProgram({python, "-c",
                                           "import gzip, sys\n"
                                           "raw = open(sys.argv[1], 'rb').read()\n"
                                           "with gzip.open(sys.argv[1]) as f:\n"
                                           "    data = f.read()\n"
                                           "assert data == open(sys.argv[2], 'rb').read()\n"
                                           "assert raw[3] & 8\n"
                                           "name = raw[10:raw.index(b'\\0', 10)]\n"
                                           "sys.stdout.write(name.decode('cp932'))\n",
                                           gz, source});
    EXPECT_EQ(read.exit_status, 0) << read.err;
    EXPECT_EQ(read.out, fs::path(source).filename().string());
  }
}

TEST_F(GZipPipelineTest, EmptyFileIsAWholeMember) {
  WriteAll(dir_ / "empty", "");
  Compress({dir_ / "empty"});
  const std::string member = ReadAll(dir_ / "empty.gz");
  // Header, "empty" and its zero, the final empty block, CRC 0, ISIZE 0.
  EXPECT_EQ(member.substr(10), std::string("empty\0\x03\x00", 8) + std::string(8, '\0'));
}

TEST_F(GZipPipelineTest, HeaderHoldsLocalTimeAndTheFileGetsTheSourceTimes) {
  const char* zone = std::getenv("TZ");
  const std::string saved_zone = zone ? zone : "";
  setenv("TZ", "JST-9", 1);
  tzset();
  const std::string source = dir_ / "dated.txt";
  WriteAll(source, "some text");
  const std::int64_t unix_time = 1700000000;
  const plat::FILETIME written = plat::FileTimeFromUnix(unix_time, 0);
  const plat::FILETIME accessed = plat::FileTimeFromUnix(unix_time + 50, 0);
  ASSERT_TRUE(plat::fs::SetFileTime(source, nullptr, &accessed, &written));

  GZIPQUEUEITEM* item = NewItem(source, dir_ / "renamed.gz");
  item->stored_name = "chosen name.txt";
  builder_.Push(item);
  builder_.Finish();
  if (zone)
    setenv("TZ", saved_zone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  plat::fs::FileEntry data;  // before reading changes the access time
  ASSERT_TRUE(plat::fs::GetFileEntry(dir_ / "renamed.gz", data));
  EXPECT_EQ(data.last_write_time, written);
  EXPECT_EQ(data.last_access_time, accessed);
  const std::string member = ReadAll(dir_ / "renamed.gz");
  ASSERT_GE(member.size(), 10u);
  EXPECT_EQ(member.substr(0, 4), "\x1f\x8b\x08\x08");
  EXPECT_EQ(Field32(member, 4), unix_time + 9 * 3600);
  EXPECT_EQ(member.substr(8, 2), std::string("\x00\x0b", 2));
  EXPECT_EQ(StoredName(member), "chosen name.txt");
}

// Event 0 before reading, 2 and 3 around the close: by event 2 the member
// is whole, and every file gets all three, in file order.
TEST_F(GZipPipelineTest, SendsEventsZeroTwoThreePerFile) {
  std::vector<std::string> sources;
  for (int i = 0; i < 3; ++i) {
    sources.push_back(dir_ / ("file" + std::to_string(i)));
    WriteAll(sources.back(), MixedContent(200 * kKiB * i, i));
  }
  Compress(sources);
  const std::vector<Event> events = Events();
  ASSERT_EQ(events.size(), 9u);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::uintmax_t final_size = fs::file_size(sources[i] + ".gz");
    // The builder may already read the next file while the writer works,
    // so only each file's own order is fixed.
    std::vector<Event> mine;
    std::copy_if(events.begin(), events.end(), std::back_inserter(mine),
                 [&](const Event& e) { return e.tag == i + 1; });
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0].code, 0u);
    EXPECT_EQ(mine[1].code, 2u);
    EXPECT_EQ(mine[1].size_on_disk, final_size);
    EXPECT_EQ(mine[2].code, 3u);
  }
}

TEST_F(GZipPipelineTest, CopiesTheSourcesRightsWhenAsked) {
  const std::string source = dir_ / "rights";
  WriteAll(source, "x");
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const plat::security::SecurityAttributes owner_only =
      plat::security::SecurityAttributes::OwnerOnly();
  GZIPQUEUEITEM* copied = NewItem(source, dir_ / "copied.gz");
  copied->copy_dacl = true;
  copied->security = &owner_only;
  GZIPQUEUEITEM* plain = NewItem(source, dir_ / "plain.gz");
  plain->security = &owner_only;
  builder_.Push(copied);
  builder_.Push(plain);
  builder_.Finish();
  EXPECT_EQ(fs::status(dir_ / "copied.gz").permissions(), fs::status(source).permissions());
  EXPECT_EQ(fs::status(dir_ / "plain.gz").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(GZipPipelineTest, FilesThatCannotBeOpenedFailInTheBuilder) {
  WriteAll(dir_ / "good", "good");
  builder_.Push(NewItem(dir_ / "missing", dir_ / "missing.gz"));
  builder_.Push(NewItem(dir_ / "good", dir_ / "no-such-folder/good.gz"));
  builder_.Push(NewItem(dir_ / "good", dir_ / "good.gz"));
  builder_.Finish();
  const auto errors = builder_.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, plat::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(errors[0].item->source_path, dir_ / "missing");
  EXPECT_EQ(errors[1].code, plat::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(dir_ / "missing.gz"));
  EXPECT_TRUE(fs::exists(dir_ / "good.gz"));
}

TEST_F(GZipPipelineTest, ReadErrorPartWayFailsTheFileAndRemovesIt) {
  WriteAll(dir_ / "after", "the next file");
  GZIPQUEUEITEM* item = NewItem("", dir_ / "broken.gz");
  item->stored_name = "broken";
  item->source_stream = plat::ComPtr<plat::IStream>::Adopt(
      new ScriptedSource(MixedContent(kKiB * kKiB, 3), 300 * kKiB));
  builder_.Push(item);
  builder_.Push(NewItem(dir_ / "after", dir_ / "after.gz"));
  builder_.Finish();

  const auto errors = builder_.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, plat::ERROR_READ_FAULT);
  EXPECT_FALSE(fs::exists(dir_ / "broken.gz"));
  for (const Event& e : Events()) EXPECT_TRUE(e.tag != 1 || e.code == 0) << "event " << e.code;
  EXPECT_EQ(Gunzip(dir_ / "after.gz").out, "the next file");
}

TEST_F(GZipPipelineTest, FailedWriteFailsTheFileAndRemovesIt) {
  ScratchMount disk(dir_ / "disk", "tmpfs", "size=1M");
  ORVTEST_REQUIRE_MOUNT(disk);
  WriteAll(dir_ / "large", RandomBytes(3 * kKiB * kKiB));
  WriteAll(dir_ / "small", "fits");
  builder_.Push(NewItem(dir_ / "large", disk.path() + "/large.gz"));
  builder_.Push(NewItem(dir_ / "small", disk.path() + "/small.gz"));
  builder_.Finish();

  const auto errors = writer_.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, plat::ERROR_DISK_FULL);
  EXPECT_FALSE(fs::exists(disk.path() + "/large.gz"));
  EXPECT_EQ(Gunzip(disk.path() + "/small.gz").out, "fits");
}

TEST_F(GZipPipelineTest, CancelPartWayLeavesNoFileAndNoBufferOut) {
  auto* source = new ScriptedSource(MixedContent(kKiB * kKiB, 9), std::string::npos);
  source->HoldAfter(4);
  GZIPQUEUEITEM* item = NewItem("", dir_ / "cancelled.gz");
  item->source_stream = plat::ComPtr<plat::IStream>::Adopt(source);
  source->AddRef();  // the test's own reference, for the gate
  builder_.Push(item);
  source->WaitUntilHeld();
  builder_.Cancel();
  source->LetGo();
  source->Release();
  builder_.Stop();
  builder_.Cleanup();  // returns only when every buffer is back
  EXPECT_FALSE(fs::exists(dir_ / "cancelled.gz"));
  for (const Event& e : Events()) EXPECT_EQ(e.code, 0u);
}

}  // namespace
}  // namespace orvtest
