// The recorder and data writer as the disc job uses them. One
// contract table runs against the virtual recorder and a libburn "stdio:"
// drive on a scratch file; the media logic that a file cannot show (state
// bits, types, faults, the media queue, erase) runs on the virtual one.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/base/read_only_stream.h"
#include "platform/disc/burn_recorder.h"
#include "platform/disc/image_only_recorder.h"
#include "platform/disc/recorders.h"
#include "platform/disc/virtual_recorder.h"
#include "support/scratch_dir.h"
#include "support/udf_readback.h"

namespace plat::disc {
namespace {

std::string RandomImage(std::int32_t sectors, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(static_cast<std::size_t>(sectors) * kSectorBytes, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// An image stream that takes a while per read, so a write can be cancelled.
class SlowStream final : public ReadOnlyStream {
 public:
  explicit SlowStream(std::string bytes) : inner_(orvtest::udf::MemoryStream(std::move(bytes))) {}
  HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return inner_->Read(buffer, std::min<std::uint32_t>(bytes, 16384), read);
  }
  HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override {
    return inner_->Seek(distance, origin, position);
  }
  HRESULT Stat(STATSTG* stat, std::uint32_t flags) override { return inner_->Stat(stat, flags); }

 private:
  ComPtr<IStream> inner_;
};

// Records the write events; can cancel the write from another thread at
// the first sector written, as the job's Cancel button does.
class WriteEvents final : public WriteProgressReceiver {
 public:
  explicit WriteEvents(DataWriter& writer) : writer_(writer) { writer.SetProgressReceiver(this); }
  void OnWriteProgress(const WriteProgress& progress) override {
    events.push_back(progress);
    if (cancel_at_first_sector && progress.action == kWriteActionWritingData && !canceller.joinable())
      canceller = std::thread([this] { writer_.CancelWrite(); });
  }
  bool Saw(int action) const {
    for (const WriteProgress& seen : events)
      if (seen.action == action) return true;
    return false;
  }
  ~WriteEvents() {
    if (canceller.joinable()) canceller.join();
    writer_.SetProgressReceiver(nullptr);
  }
  std::vector<WriteProgress> events;
  bool cancel_at_first_sector = false;
  std::thread canceller;

 private:
  DataWriter& writer_;
};

class EraseEvents final : public EraseMonitor {
 public:
  void Report(std::int32_t elapsed, std::int32_t expected) override {
    seen.emplace_back(elapsed, expected);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
};

// Runs `work` in a child process: another program wanting the same drive.
HRESULT InAnotherProcess(const std::function<HRESULT()>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return E_FAIL;
  const pid_t child = fork();
  if (child == 0) {
    const HRESULT hr = work();
    (void)!write(pipe_ends[1], &hr, sizeof hr);
    _exit(0);
  }
  close(pipe_ends[1]);
  HRESULT hr = E_UNEXPECTED;
  if (read(pipe_ends[0], &hr, sizeof hr) != sizeof hr) hr = E_UNEXPECTED;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return hr;
}

// ---- the contract table ----

enum class Backend { Virtual, Stdio };

std::string Name(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Virtual ? "Virtual" : "Stdio";
}

class RecorderContract : public testing::TestWithParam<Backend> {
 protected:
  bool IsVirtual() const { return GetParam() == Backend::Virtual; }
  std::string Folder() const { return scratch_ / "drives"; }
  std::string Id() const {
    return IsVirtual() ? "virtual:" + Folder() + "/drive0" : "stdio:" + (scratch_ / "disc.iso");
  }
  void SetUp() override { std::filesystem::create_directories(Folder()); }
  // The media queue of the virtual recorder; a stdio drive always has its file.
  void Queue(const std::string& lines) {
    if (IsVirtual()) orvtest::WriteAll(Folder() + "/drive0.queue", lines);
  }
  Recorder OpenDrive() const {
    Recorder recorder;
    EXPECT_EQ(recorder.Open(Id()), S_OK) << Id();
    return recorder;
  }
  static void Attach(DataWriter& writer, const Recorder& recorder) {
    EXPECT_EQ(writer.SetRecorder(recorder), S_OK);
  }
  // What the drive holds now, image bytes only.
  std::string Written() const {
    if (!IsVirtual()) return orvtest::ReadAll(scratch_ / "disc.iso");
    const std::string medium = orvtest::ReadAll(Folder() + "/drive0.medium");
    return medium.size() > kVirtualMediumHeaderBytes ? medium.substr(kVirtualMediumHeaderBytes) : "";
  }

  orvtest::ScratchDir scratch_;
};

TEST_P(RecorderContract, ABlankMediumShowsItsStateAndRoom) {
  Queue("DVD+R 2400\n");
  Recorder recorder = OpenDrive();
  DataWriter writer;
  Attach(writer, recorder);
  MediumReport medium;
  ASSERT_EQ(writer.QueryMedium(&medium), S_OK);
  EXPECT_TRUE(medium.state & kMediaStateBlank);
  EXPECT_EQ(medium.physical_type, IsVirtual() ? 6 : 0);  // a stdio file has no physical type
  EXPECT_GT(medium.free_sectors, 0);
  EXPECT_GE(medium.total_sectors, medium.free_sectors);
  if (IsVirtual()) {
    EXPECT_EQ(medium.free_sectors, 2400);
  }
  ASSERT_EQ(writer.SetWriteSpeed(0xFFFFFFFF), S_OK);
  WriteSpeeds speeds;
  EXPECT_EQ(writer.QuerySpeeds(&speeds), S_OK);
}

TEST_P(RecorderContract, WriteGivesTheImageBytesWithProgressAndFullVerification) {
  Queue("DVD+R 2400\n");
  const std::string image = RandomImage(300);
  Recorder recorder = OpenDrive();
  DataWriter writer;
  Attach(writer, recorder);
  WriteEvents events(writer);
  ASSERT_EQ(writer.SetVerificationLevel(kVerificationFull), S_OK);
  ASSERT_EQ(recorder.HoldExclusively(), S_OK);
  EXPECT_EQ(writer.Write(orvtest::udf::MemoryStream(image).Get()), S_OK)
      << LastBackEndMessage();
  EXPECT_EQ(recorder.ReleaseExclusive(), S_OK);

  EXPECT_TRUE(Written() == image) << "written " << Written().size() << " bytes";
  ASSERT_FALSE(events.events.empty());
  EXPECT_EQ(events.events.front().action, kWriteActionValidatingMedia);
  EXPECT_TRUE(events.Saw(kWriteActionVerifying));
  EXPECT_EQ(events.events.back().action, kWriteActionCompleted);
  EXPECT_EQ(events.events.back().last_written_lba, 300);
  std::int32_t last = 0;
  for (const WriteProgress& seen : events.events) {
    EXPECT_EQ(seen.sector_count, 300);
    if (seen.action == kWriteActionWritingData) {
      EXPECT_GE(seen.last_written_lba, last);
      last = seen.last_written_lba;
    }
  }
}

TEST_P(RecorderContract, CancelWriteFromAnotherThreadEndsTheWriteAndFreesTheDrive) {
  Queue("DVD+R 20000 slow=20\n");
  const std::string image = RandomImage(4096);
  Recorder recorder = OpenDrive();
  DataWriter writer;
  Attach(writer, recorder);
  WriteEvents events(writer);
  events.cancel_at_first_sector = true;
  ComPtr<IStream> stream = IsVirtual() ? orvtest::udf::MemoryStream(image)
                                       : ComPtr<IStream>::Adopt(new SlowStream(image));
  EXPECT_EQ(writer.Write(stream.Get()), DISC_E_CANCELLED);
  EXPECT_LT(Written().size(), image.size());

  Recorder other = OpenDrive();
  EXPECT_EQ(other.HoldExclusively(), S_OK);
  EXPECT_EQ(other.ReleaseExclusive(), S_OK);

  // A write at once after the cancelled one (a Retry) writes the whole
  // image: libburn's refusal while the cancelled write is still ending is
  // never taken for a finished write.
  ASSERT_EQ(recorder.Eject(), S_OK);
  Queue("DVD+R 20000\n");
  const std::string retried = RandomImage(300, 5);
  EXPECT_EQ(writer.Write(orvtest::udf::MemoryStream(retried).Get()), S_OK) << LastBackEndMessage();
  EXPECT_TRUE(Written() == retried) << "written " << Written().size() << " bytes";
}

TEST_P(RecorderContract, ExclusiveAccessKeepsOtherProcessesOutUntilReleased) {
  Queue("DVD+R 2400\n");
  Recorder recorder = OpenDrive();
  ASSERT_EQ(recorder.HoldExclusively(), S_OK);
  const std::string id = Id();
  EXPECT_EQ(InAnotherProcess([&] {
              Recorder other;
              const HRESULT hr = other.Open(id);
              return FAILED(hr) ? hr : other.HoldExclusively();
            }),
            DISC_E_BUSY);
  EXPECT_EQ(InAnotherProcess([&] {
              Recorder other;
              DataWriter writer;
              MediumReport medium;
              HRESULT hr = other.Open(id);
              if (SUCCEEDED(hr)) hr = writer.SetRecorder(other);
              return FAILED(hr) ? hr : writer.QueryMedium(&medium);
            }),
            DISC_E_BUSY);
  // A second holder in this process is kept out as well.
  Recorder second = OpenDrive();
  EXPECT_EQ(second.HoldExclusively(), DISC_E_BUSY);

  EXPECT_EQ(recorder.ReleaseExclusive(), S_OK);
  EXPECT_EQ(second.HoldExclusively(), S_OK);
  // Dropping the last handle gives the drive back too.
  second = Recorder();
  EXPECT_EQ(recorder.HoldExclusively(), S_OK);
  EXPECT_EQ(recorder.ReleaseExclusive(), S_OK);
  EXPECT_EQ(recorder.ReleaseExclusive(), E_UNEXPECTED);
}

// A written medium erased becomes blank; a "stdio:" file is emptied.
TEST_P(RecorderContract, EraseLeavesABlankMedium) {
  Queue("DVD-RW 2400 written\n");
  if (!IsVirtual()) orvtest::WriteAll(scratch_ / "disc.iso", RandomImage(40));
  Recorder recorder = OpenDrive();
  EraseEvents events;
  ASSERT_EQ(recorder.Erase(true, events), S_OK);
  ASSERT_FALSE(events.seen.empty());
  for (const auto& [elapsed, expected] : events.seen) EXPECT_LE(elapsed, expected);
  EXPECT_EQ(events.seen.back().first, events.seen.back().second);
  DataWriter writer;
  Attach(writer, recorder);
  MediumReport medium;
  ASSERT_EQ(writer.QueryMedium(&medium), S_OK);
  EXPECT_TRUE(medium.state & kMediaStateBlank);
  EXPECT_EQ(Written(), "");
}

// A medium that holds an earlier disc and that the drive writes in place
// (a DVD+RW; a "stdio:" file holding an image) is written but overwritable,
// with all its room for the next disc, and a write goes over the earlier
// disc: the user's "use it as it is" can be done.
TEST_P(RecorderContract, AWrittenOverwritableMediumIsWrittenOver) {
  Queue("DVD+RW 2400 written\n");
  if (!IsVirtual()) orvtest::WriteAll(scratch_ / "disc.iso", RandomImage(500, 3));
  Recorder recorder = OpenDrive();
  DataWriter writer;
  Attach(writer, recorder);
  MediumReport medium;
  ASSERT_EQ(writer.QueryMedium(&medium), S_OK);
  EXPECT_FALSE(medium.state & kMediaStateBlank);
  EXPECT_TRUE(medium.state & kMediaStateOverwriteOnly);
  if (IsVirtual()) {
    EXPECT_EQ(medium.free_sectors, 2400);
  }
  EXPECT_GE(medium.free_sectors, 300);

  const std::string image = RandomImage(300);
  ASSERT_EQ(writer.SetVerificationLevel(kVerificationFull), S_OK);
  EXPECT_EQ(writer.Write(orvtest::udf::MemoryStream(image).Get()), S_OK) << LastBackEndMessage();
  EXPECT_TRUE(Written() == image) << "written " << Written().size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Backends, RecorderContract,
                         testing::Values(Backend::Virtual, Backend::Stdio), Name);

// libburn calls a "stdio:" file blank whatever it holds; it is blank here
// only while its start holds nothing, so an earlier disc is not written
// over without a question.
TEST(StdioDrive, AFileIsWrittenOnceItsStartHoldsData) {
  orvtest::ScratchDir scratch;
  const std::string disc = scratch / "disc.iso";
  const struct {
    const char* name;
    std::string content;  // none: no file
    bool blank;
  } cases[] = {
      {"no file", "", true},
      {"empty file", "", true},
      {"zeros", std::string(100 * 1024, '\0'), true},
      {"a few bytes", "x", false},
      {"an image", RandomImage(40), false},
      {"data after the first 32 KiB only", std::string(40 * 1024, '\0') + "CD001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(disc);
    if (std::string(c.name) != "no file") orvtest::WriteAll(disc, c.content);
    Recorder recorder;
    ASSERT_EQ(recorder.Open("stdio:" + disc), S_OK);
    DataWriter writer;
    ASSERT_EQ(writer.SetRecorder(recorder), S_OK);
    MediumReport medium;
    ASSERT_EQ(writer.QueryMedium(&medium), S_OK);
    EXPECT_EQ((medium.state & kMediaStateBlank) != 0, c.blank);
    EXPECT_TRUE(medium.state & kMediaStateOverwriteOnly);
  }
}

// ---- media logic on the virtual recorder ----

class VirtualRecorderTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_); }
  void Queue(const std::string& lines) { orvtest::WriteAll(folder_ + "/drive0.queue", lines); }
  Recorder OpenDrive() const { return Recorder(MakeVirtualRecorder(folder_, "drive0")); }
  static void Attach(DataWriter& writer, const Recorder& recorder) {
    EXPECT_EQ(writer.SetRecorder(recorder), S_OK);
  }
  std::string Medium(const std::string& file = "drive0.medium") const {
    return orvtest::ReadAll(folder_ + "/" + file);
  }

  orvtest::ScratchDir scratch_;
  std::string folder_ = scratch_ / "drives";
};

TEST_F(VirtualRecorderTest, QueuedMediaGiveTheirStateTypeAndCapacity) {
  struct Look {
    HRESULT status;
    std::uint32_t state;
    int type;
    std::int32_t free, total;
  };
  constexpr std::uint32_t kUsed = kMediaStateNonEmptySession | kMediaStateFinalized;
  constexpr std::uint32_t kBlankInPlace = kMediaStateBlank | kMediaStateOverwriteOnly;
  constexpr std::uint32_t kUsedInPlace = kMediaStateNonEmptySession | kMediaStateOverwriteOnly;
  const struct {
    const char* queue;
    std::vector<Look> looks;  // one per query, in order
  } cases[] = {
      {"DVD+R 2400\n", {{S_OK, kMediaStateBlank, 6, 2400, 2400}}},
      {"# comment\n\nDVD+R DL 4000\n", {{S_OK, kMediaStateBlank, 8, 4000, 4000}}},
      {"DVD-RW 2400 written\n", {{S_OK, kUsed, 10, 0, 2400}}},
      {"CD-RW 300 written\n", {{S_OK, kUsed, 3, 0, 300}}},
      {"BD-RE 9000\n", {{S_OK, kBlankInPlace, 19, 9000, 9000}}},
      {"DVD+RW 2400 written\n", {{S_OK, kUsedInPlace, 7, 2400, 2400}}},
      {"DVD-RW 2400 written restricted-overwrite\n", {{S_OK, kUsedInPlace, 10, 2400, 2400}}},
      {"DVD-RAM 2400 written\n", {{S_OK, kUsedInPlace, 5, 2400, 2400}}},
      {"CD-R 350 ready=2\n",
       {{DISC_E_BECOMING_READY, 0, 0, 0, 0}, {DISC_E_BECOMING_READY, 0, 0, 0, 0}, {S_OK, kMediaStateBlank, 2, 350, 350}}},
      {"DVD-R 100 busy=1\n", {{DISC_E_BUSY, 0, 0, 0, 0}, {S_OK, kMediaStateBlank, 9, 100, 100}}},
      {"empty\nCD-RW 300\n", {{DISC_E_NO_MEDIUM, 0, 0, 0, 0}, {S_OK, kMediaStateBlank, 3, 300, 300}}},
      {"", {{DISC_E_NO_MEDIUM, 0, 0, 0, 0}, {DISC_E_NO_MEDIUM, 0, 0, 0, 0}}},
      {"FLOPPY 100\n", {{DISC_E_BAD_VIRTUAL_MEDIUM, 0, 0, 0, 0}}},
      {"DVD+R 100 sparkle=3\n", {{DISC_E_BAD_VIRTUAL_MEDIUM, 0, 0, 0, 0}}},
      {"DVD+R\n", {{DISC_E_BAD_VIRTUAL_MEDIUM, 0, 0, 0, 0}}},
      {"DVD-R 100 restricted-overwrite\n", {{DISC_E_BAD_VIRTUAL_MEDIUM, 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    std::filesystem::remove(folder_ + "/drive0.medium");
    Queue(c.queue);
    Recorder recorder = OpenDrive();
    DataWriter writer;
    Attach(writer, recorder);
    for (const Look& look : c.looks) {
      MediumReport medium;
      ASSERT_EQ(writer.QueryMedium(&medium), look.status);
      if (FAILED(look.status)) continue;
      EXPECT_EQ(medium.state, look.state);
      EXPECT_EQ(medium.physical_type, look.type);
      EXPECT_EQ(medium.free_sectors, look.free);
      EXPECT_EQ(medium.total_sectors, look.total);
    }
  }
}

TEST_F(VirtualRecorderTest, EachEjectKeepsTheDiscAndTakesTheNextQueuedMedium) {
  Queue("DVD+R 100\nrecorder\nDVD-R 200\n");
  Recorder recorder = OpenDrive();
  DataWriter writer;
  Attach(writer, recorder);
  const std::string image = RandomImage(40);
  ASSERT_EQ(writer.Write(orvtest::udf::MemoryStream(image).Get()), S_OK);
  ASSERT_EQ(recorder.Eject(), S_OK);
  EXPECT_EQ(Medium("drive0.ejected.1").substr(kVirtualMediumHeaderBytes), image);

  MediumReport medium;
  ASSERT_EQ(writer.QueryMedium(&medium), S_OK);
  EXPECT_EQ(medium.physical_type, 9);
  ASSERT_EQ(recorder.Eject(), S_OK);
  EXPECT_FALSE(Medium("drive0.ejected.2").empty());
  EXPECT_EQ(writer.QueryMedium(&medium), DISC_E_NO_MEDIUM);
  EXPECT_EQ(recorder.Eject(), S_OK);  // an empty tray opens as well
}

TEST_F(VirtualRecorderTest, WriteFaultsFailAndNothingIsWrittenToAMediumTooSmall) {
  const struct {
    const char* queue;
    HRESULT result;
    bool blank_after;
  } cases[] = {
      {"CD-R 39\n", DISC_E_MEDIUM_TOO_SMALL, true},   // 40 sectors do not fit on 39
      {"CD-R 40\n", S_OK, false},
      {"DVD-R 2400 written\n", DISC_E_MEDIUM_NOT_BLANK, false},
      {"CD-RW 2400 written\n", DISC_E_MEDIUM_NOT_BLANK, false},
      {"DVD+RW 2400 written\n", S_OK, false},
      {"DVD+R 2400 write-error=33\n", DISC_E_WRITE_FAILED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    std::filesystem::remove(folder_ + "/drive0.medium");
    Queue(c.queue);
    Recorder recorder = OpenDrive();
    DataWriter writer;
    Attach(writer, recorder);
    EXPECT_EQ(writer.Write(orvtest::udf::MemoryStream(RandomImage(40)).Get()), c.result);
    if (c.result == DISC_E_MEDIUM_TOO_SMALL) {
      EXPECT_EQ(Medium().size(), kVirtualMediumHeaderBytes);  // not a byte of the image
    }
    if (c.result == DISC_E_WRITE_FAILED) {
      EXPECT_EQ(Medium().size(), kVirtualMediumHeaderBytes + 33 * kSectorBytes);
      EXPECT_NE(LastBackEndMessage().find("33"), std::string::npos);
    }
    MediumReport medium;
    ASSERT_EQ(writer.QueryMedium(&medium), S_OK);
    EXPECT_EQ((medium.state & kMediaStateBlank) != 0, c.blank_after);
    // Failed or not, the drive is free again.
    EXPECT_EQ(recorder.HoldExclusively(), S_OK);
    EXPECT_EQ(recorder.ReleaseExclusive(), S_OK);
  }
}

TEST_F(VirtualRecorderTest, VerificationCatchesACorruptedBlockWhenItReadsIt) {
  // 3000 sectors: quick reads 0-511, 2984-2999 and 32 runs of 16 spread
  // between (the first at 550-565, the second at 627-642).
  const std::string image = RandomImage(3000);
  const struct {
    int corrupt;
    int level;
    HRESULT result;
  } cases[] = {
      {16, kVerificationNone, S_OK},
      {16, kVerificationQuick, DISC_E_VERIFY_MISMATCH},
      {2999, kVerificationQuick, DISC_E_VERIFY_MISMATCH},
      {555, kVerificationQuick, DISC_E_VERIFY_MISMATCH},
      {600, kVerificationQuick, S_OK},  // not sampled
      {600, kVerificationFull, DISC_E_VERIFY_MISMATCH},
      {2999, kVerificationFull, DISC_E_VERIFY_MISMATCH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sector " << c.corrupt << " level " << c.level);
    std::filesystem::remove(folder_ + "/drive0.medium");
    Queue("DVD+R 4000 corrupt=" + std::to_string(c.corrupt) + "\n");
    Recorder recorder = OpenDrive();
    DataWriter writer;
    Attach(writer, recorder);
    ASSERT_EQ(writer.SetVerificationLevel(c.level), S_OK);
    EXPECT_EQ(writer.Write(orvtest::udf::MemoryStream(image).Get()), c.result);
    if (FAILED(c.result)) {
      EXPECT_NE(LastBackEndMessage().find(std::to_string(c.corrupt)), std::string::npos)
          << LastBackEndMessage();
    }
  }
}

TEST_F(VirtualRecorderTest, ACancelJustBeforeTheWriteEndsThatWriteOnly) {
  Queue("DVD+R 2400\n");
  Recorder recorder = OpenDrive();
  DataWriter writer;
  Attach(writer, recorder);
  writer.CancelWrite();
  EXPECT_EQ(writer.Write(orvtest::udf::MemoryStream(RandomImage(40)).Get()), DISC_E_CANCELLED);
  MediumReport medium;
  ASSERT_EQ(writer.QueryMedium(&medium), S_OK);
  EXPECT_EQ(medium.state, kMediaStateBlank);  // nothing was written: the disc is not spoilt
  EXPECT_EQ(writer.Write(orvtest::udf::MemoryStream(RandomImage(40)).Get()), S_OK);
}

TEST_F(VirtualRecorderTest, RecorderAndEraseFaults) {
  Queue("recorder cannot-write\nDVD+R 100\n");
  DataWriter writer;
  EXPECT_EQ(writer.SetRecorder(OpenDrive()), DISC_E_RECORDER_CANNOT_WRITE);
  MediumReport medium;
  EXPECT_EQ(writer.QueryMedium(&medium), DISC_E_NO_RECORDER);

  for (const char* queue : {"DVD-R 100 written\n", "CD-RW 100 written cannot-erase\n"}) {
    SCOPED_TRACE(queue);
    std::filesystem::remove(folder_ + "/drive0.medium");
    Queue(queue);
    EraseEvents events;
    EXPECT_EQ(OpenDrive().Erase(false, events), DISC_E_CANNOT_ERASE);
  }
}

// ---- the recorder list and image-only drives ----

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(RecorderList, RealThenVirtualThenImageOnlyDrives) {
  orvtest::ScratchDir scratch;
  std::filesystem::create_directories(scratch / "drives");
  orvtest::WriteAll(scratch / "drives/b.queue", "recorder product=Same mount=/media/u/B1 mount=/mnt/b\n");
  orvtest::WriteAll(scratch / "drives/a.queue", "DVD+R 100\n");
  ScopedVariable virtual_drives(kVirtualRecorderVariable, scratch / "drives");
  ScopedVariable stdio_drive(kStdioRecorderVariable, scratch / "disc.iso");
  // A drive held by this process keeps libburn from scanning; the list is whole all the same.
  Recorder held;
  ASSERT_EQ(held.Open("stdio:" + (scratch / "disc.iso")), S_OK);
  ASSERT_EQ(held.HoldExclusively(), S_OK);

  const RecorderList list;
  std::vector<std::string> texts;
  for (const std::string& id : list.Ids()) {
    Recorder recorder;
    ASSERT_EQ(recorder.Open(id), S_OK) << id;
    if (id.starts_with("/dev/")) continue;  // a real drive of this machine
    const RecorderIdentity& identity = recorder.Identity();
    std::string joined;
    for (const std::string& path : identity.volume_path_names) joined += path;
    texts.push_back(identity.device_path + "|" + joined + "|" + identity.vendor_id + " " +
                    identity.product_id);
  }
  const std::vector<std::string> expected = {
      "||stdio " + (scratch / "disc.iso"),
      scratch / "drives/a" + "||Virtual a",
      scratch / "drives/b" + "|/media/u/B1/mnt/b|Virtual Same",
      "||Image CD-R 700MB",
      "||Image DVD+R 4.7GB",
      "||Image DVD+R DL 8.5GB",
      "||Image BD-R 25GB",
      "||Image BD-R DL 50GB"};
  EXPECT_EQ(texts, expected);
  Recorder unknown;
  EXPECT_EQ(unknown.Open("nowhere"), DISC_E_UNKNOWN_RECORDER);
  EXPECT_EQ(unknown.Eject(), DISC_E_NO_RECORDER);
}

TEST(ImageOnlyDrives, AlwaysHoldABlankMediumAndWriteNothing) {
  const struct {
    const char* id;
    int type;
    std::int32_t sectors;
  } drives[] = {
      {"image:CD-R 700MB", 2, 359'849},       {"image:DVD+R 4.7GB", 6, 2'295'104},
      {"image:DVD+R DL 8.5GB", 8, 4'173'824}, {"image:BD-R 25GB", 18, 12'219'392},
      {"image:BD-R DL 50GB", 18, 24'438'784},
  };
  for (const auto& d : drives) {
    SCOPED_TRACE(d.id);
    Recorder recorder;
    ASSERT_EQ(recorder.Open(d.id), S_OK);
    DataWriter writer;
    ASSERT_EQ(writer.SetRecorder(recorder), S_OK);
    MediumReport medium;
    ASSERT_EQ(writer.QueryMedium(&medium), S_OK);
    EXPECT_EQ(medium.state, kMediaStateBlank);
    EXPECT_EQ(medium.physical_type, d.type);
    EXPECT_EQ(medium.free_sectors, d.sectors);
    EXPECT_EQ(writer.Write(orvtest::udf::MemoryStream(RandomImage(1)).Get()), DISC_E_IMAGE_ONLY_DRIVE);
    EXPECT_EQ(recorder.Eject(), S_OK);
  }
}

TEST(DiscResults, ProfilesMapToPhysicalTypes) {
  const std::pair<int, int> profiles[] = {
      {0x09, 2},  {0x0a, 3},  {0x12, 5},  {0x1b, 6},  {0x1a, 7},  {0x2b, 8},  {0x11, 9},
      {0x13, 10}, {0x14, 10}, {0x15, 11}, {0x16, 11}, {0x2a, 13}, {0x41, 18}, {0x42, 18},
      {0x43, 19}, {0x08, 0},  {0x10, 0},  {0x40, 0},  {0xffff, 0}};
  for (const auto& [profile, type] : profiles)
    EXPECT_EQ(PhysicalTypeFromProfile(profile), type) << std::hex << profile;
}

TEST(DiscResults, EveryRecorderCodeHasItsOwnText) {
  const HRESULT codes[] = {DISC_E_CANCELLED,          DISC_E_NO_MEDIUM,         DISC_E_BECOMING_READY,
                           DISC_E_BUSY,               DISC_E_RECORDER_CANNOT_WRITE, DISC_E_CANNOT_ERASE,
                           DISC_E_MEDIUM_TOO_SMALL,   DISC_E_WRITE_FAILED,      DISC_E_VERIFY_MISMATCH,
                           DISC_E_VERIFY_READ_FAILED, DISC_E_ERASE_FAILED,      DISC_E_IMAGE_ONLY_DRIVE};
  std::set<std::string> texts;
  for (HRESULT code : codes) texts.insert(DiscResultMessage(static_cast<std::uint32_t>(code)));
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_EQ(DiscResultMessage(0xC0AA1234), "Recorder error 0xc0aa1234.");
  EXPECT_EQ(DiscResultMessage(static_cast<std::uint32_t>(E_FAIL)), SystemMessageText(static_cast<std::uint32_t>(E_FAIL)));
}

}  // namespace
}  // namespace plat::disc
