// Producing the discs of a run: one medium per slot, read back with
// libudfread; failed discs retried, ignored or ending the run; archive
// marks cleared only for discs that were produced; ISO image files; and a
// libburn "stdio:" drive.

#include "disc/disc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "disc/disc_events.h"
#include "disc/disc_media.h"
#include "platform/disc/disc_results.h"
#include "platform/fs/file_info.h"
#include "platform/fs/lazy_file_stream.h"
#include "platform/support/udf_readback.h"
#include "support/disc_run_fixture.h"

using namespace discjob;

namespace orvtest {
namespace {

using namespace plat::disc;
using plat::S_OK;

constexpr const char* kPrompt =
    "question/abort-retry-ignore 書き込みが中断されました。\r\n\r\n中止：バックアップを中止する。\r\n"
    "再試行：このディスクのバックアップを再試行する。\r\n無視：次のディスクのバックアップに進む。";

// A CD-R of 1360 sectors leaves about 560 blocks for files: two files of
// 200 blocks fill a disc, so six files make three discs.
constexpr const char* kMedium = "CD-R 1360";
constexpr int kDiscs = 3;
constexpr int kFilesPerDisc = 2;
constexpr std::uint64_t kFileBytes = 200 * 2048;

class DiscWriterTest : public DiscRunTest {
 protected:
  // Prepares the first disc on the queue's first medium, as the job does
  // before the files are selected, and places the sources over three slots.
  void LayOut(const std::string& queue) {
    Queue(queue);
    ScriptedDiscHost first_disc;
    ASSERT_EQ(CreateImage(first_disc, context), S_OK);
    for (int i = 0; i < kDiscs * kFilesPerDisc; ++i) {
      const std::string name = "file" + std::to_string(i);
      const std::string path = scratch / ("source/" + name);
      WriteAll(path, std::string(kFileBytes, static_cast<char>('a' + i)));
      ASSERT_TRUE(plat::fs::GetFileAttributes(path) & plat::fs::FILE_ATTRIBUTE_ARCHIVE);
      DiscFile file;
      file.disc_folder = "/Daily/source";
      file.relative_path = name;
      file.source_root = scratch / "source";
      file.source_size = kFileBytes;
      const FilePlacement placement = context.layout->PlaceFile(
          file,
          [&](plat::ComPtr<plat::IStream>* stream, plat::DWORD* error) {
            if (plat::fs::OpenLazyFileStream(path, stream->Receive())) return S_OK;
            *error = plat::GetLastError();
            return plat::E_FAIL;
          },
          context.cancel);
      ASSERT_EQ(placement.result, S_OK) << placement.failed_call;
      ASSERT_EQ(placement.slot, static_cast<std::size_t>(i / kFilesPerDisc)) << name;
      plat::fs::FileEntry read;
      ASSERT_TRUE(plat::fs::GetFileEntry(path, read));
      context.placed_sources.Add(placement.slot, path, {read.size, read.last_write_time, {}});
      sources.push_back(path);
    }
  }

  // The files read back from an image: name -> content.
  std::map<std::string, std::string> ReadBack(const std::string& image_bytes) {
    const std::string path = scratch / "readback.iso";
    WriteAll(path, image_bytes);
    std::map<std::string, std::string> files;
    for (const auto& [item, entry] : udf::ReadWithUdfread(path, /*with_contents=*/true))
      if (!entry.directory) files[item] = entry.content;
    return files;
  }

  // What disc `disc` (from 0) must hold.
  std::map<std::string, std::string> DiscContent(int disc) const {
    std::map<std::string, std::string> files;
    for (int i = disc * kFilesPerDisc; i < (disc + 1) * kFilesPerDisc; ++i)
      files["/Daily/source/file" + std::to_string(i)] = std::string(kFileBytes, static_cast<char>('a' + i));
    return files;
  }

  bool MarkCleared(int file) const {
    return !(plat::fs::GetFileAttributes(sources[static_cast<std::size_t>(file)]) &
             plat::fs::FILE_ATTRIBUTE_ARCHIVE);
  }

  std::vector<std::string> sources;
};

TEST_F(DiscWriterTest, WritesEachSlotToItsOwnMediumAndClearsTheMarksOfItsSources) {
  LayOut(std::string(kMedium) + "\n" + kMedium + "\n" + kMedium + "\n");
  context.reset_archive = true;
  context.verification_level = kVerificationFull;
  // A source whose placement was undone and that was skipped after all.
  const SkippedEntry undone{sources[1], plat::ERROR_DISK_FULL};
  context.skipped.push_back(undone);
  ScriptedDiscHost host;
  ASSERT_EQ(WriteSlots(host, context), S_OK);

  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(host.reports.empty());
  EXPECT_EQ(host.disc_texts, (std::vector<std::string>{"3枚中、1枚目", "3枚中、2枚目", "3枚中、3枚目"}));
  ASSERT_EQ(EjectedCount(), kDiscs);
  for (int disc = 0; disc < kDiscs; ++disc) {
    SCOPED_TRACE(disc);
    EXPECT_EQ(ReadBack(EjectedImage(disc + 1)), DiscContent(disc));
    EXPECT_TRUE(context.layout->Slots()[static_cast<std::size_t>(disc)].written);
    EXPECT_FALSE(context.layout->Slots()[static_cast<std::size_t>(disc)].image);
  }
  for (int file = 0; file < kDiscs * kFilesPerDisc; ++file) EXPECT_EQ(MarkCleared(file), file != 1) << file;
  EXPECT_EQ(context.skipped, SkippedList{undone});
  EXPECT_FALSE(context.data_writer || context.recorder || context.recorder_list);
  for (const char* line : {"Start BurnImage()", "Lock Device", "Start Write()", "Unlock Device"})
    EXPECT_TRUE(Logged(line)) << line;
  bool total_size_grouped = false;
  for (const std::string& line : LogLines())
    if (line.find("\tTotal Size: 1,") != std::string::npos && line.ends_with(" Bytes")) total_size_grouped = true;
  EXPECT_TRUE(total_size_grouped) << "a disc of over 1,000,000 bytes is logged with grouped digits";
}

// Each disc's processing and expected times count its own writing alone,
// on every kind of medium. Only a CD's write reports a calibration step
// before its data; a DVD's or a BD's second disc must not go on from the
// time of the first.
class DiscTimesTest : public DiscWriterTest, public testing::WithParamInterface<const char*> {};

TEST_P(DiscTimesTest, EachDiscsTimesStartAtItsOwnWriting) {
  const std::string medium = std::string(GetParam()) + " 1360\n";
  LayOut(medium + medium + medium);
  // A clock that moves a second at each look: discs of the same size then
  // show the same times.
  WriteTiming& timing = ProcessWriteTiming();
  const TickSource real_clock = timing.ticks;
  std::uint64_t now = 0;
  timing.ticks = [&now] { return now += 1000; };
  ScriptedDiscHost host;
  const plat::HRESULT result = WriteSlots(host, context);
  timing.ticks = real_clock;
  ASSERT_EQ(result, S_OK);

  ASSERT_EQ(host.times_by_disc.size(), static_cast<std::size_t>(kDiscs));
  const std::vector<std::pair<int, int>>& first = host.times_by_disc[0];
  ASSERT_TRUE(std::any_of(first.begin(), first.end(), [](const auto& times) { return times.first > 0; }));
  for (std::size_t disc = 1; disc < host.times_by_disc.size(); ++disc)
    EXPECT_EQ(host.times_by_disc[disc], first) << "disc " << disc + 1;
}

INSTANTIATE_TEST_SUITE_P(Media, DiscTimesTest, testing::Values("CD-R", "DVD+R", "BD-R"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase_if(name, [](char c) { return c == '-' || c == '+'; });
                           return name;
                         });

// A failure on disc 2 of 3, and what each answer (or none) makes of it.
struct FailedDiscCase {
  const char* name;
  const char* second_medium;  // the queue line of disc 2's first medium
  std::vector<Answer> answers;
  bool unattended;
  bool cancel_writes;
  plat::HRESULT result;
  std::vector<std::string> boxes;
  plat::HRESULT reported;          // S_OK when nothing is reported
  std::vector<int> disc_on_medium; // ejected medium n (from 1) holds disc [n-1], -1 for none
  bool disc2_skipped;              // its sources on the skipped list
};

void PrintTo(const FailedDiscCase& c, std::ostream* os) { *os << c.name; }

class FailedDiscTest : public DiscWriterTest, public testing::WithParamInterface<FailedDiscCase> {};

TEST_P(FailedDiscTest, AnswersDecideTheRestOfTheRun) {
  const FailedDiscCase& c = GetParam();
  LayOut(std::string(kMedium) + "\n" + c.second_medium + "\n" + kMedium + "\n" + kMedium + "\n");
  context.reset_archive = true;
  context.unattended = c.unattended;
  context.verification_level = kVerificationFull;
  ScriptedDiscHost host(c.answers);
  if (c.cancel_writes) host.CancelEachWrite();

  EXPECT_EQ(WriteSlots(host, context), c.result);
  EXPECT_EQ(host.boxes, c.boxes);
  if (c.reported == S_OK) {
    EXPECT_TRUE(host.reports.empty());
  } else {
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].code, c.reported);
    EXPECT_EQ(host.reports[0].site, kSiteWrite);
  }

  ASSERT_EQ(EjectedCount(), static_cast<int>(c.disc_on_medium.size()));
  std::set<int> produced;
  for (std::size_t n = 0; n < c.disc_on_medium.size(); ++n) {
    if (c.disc_on_medium[n] < 0) continue;
    produced.insert(c.disc_on_medium[n]);
    EXPECT_EQ(ReadBack(EjectedImage(static_cast<int>(n) + 1)), DiscContent(c.disc_on_medium[n])) << n;
  }
  // Marks go only with a produced disc.
  for (int file = 0; file < kDiscs * kFilesPerDisc; ++file)
    EXPECT_EQ(MarkCleared(file), produced.count(file / kFilesPerDisc) == 1) << file;

  SkippedList expected_skipped;
  if (c.disc2_skipped) {
    for (int file = kFilesPerDisc; file < 2 * kFilesPerDisc; ++file) {
      expected_skipped.push_back({sources[static_cast<std::size_t>(file)], kSkipIgnoredDisc});
      char line[32];
      std::snprintf(line, sizeof line, "0x%08x\t", kSkipIgnoredDisc);
      EXPECT_TRUE(Logged(line + std::string("スキップしました:\t") + sources[static_cast<std::size_t>(file)]));
    }
  }
  EXPECT_EQ(context.skipped, expected_skipped);
}

const FailedDiscCase kFailedDiscCases[] = {
    {"RetryWritesTheDiscOnAFreshMedium", "CD-R 1360 write-error=100", {Answer::Retry}, false, false, S_OK,
     {kPrompt}, DISC_E_WRITE_FAILED, {0, -1, 1, 2}, false},
    {"IgnoreGoesOnAndListsTheDiscsFilesAsSkipped", "CD-R 1360 write-error=100", {Answer::Ignore}, false, false,
     S_OK, {kPrompt}, DISC_E_WRITE_FAILED, {0, -1, 2}, true},
    {"AbortEndsTheRunWithTheFailure", "CD-R 1360 write-error=100", {Answer::Abort}, false, false,
     DISC_E_WRITE_FAILED, {kPrompt}, DISC_E_WRITE_FAILED, {0, -1}, false},
    {"UnattendedRunEndsAtTheFirstFailedDisc", "CD-R 1360 write-error=100", {}, true, false,
     DISC_E_WRITE_FAILED, {}, DISC_E_WRITE_FAILED, {0, -1}, false},
    {"VerificationCatchesACorruptedBlock", "CD-R 1360 corrupt=300", {}, true, false, DISC_E_VERIFY_MISMATCH,
     {}, DISC_E_VERIFY_MISMATCH, {0, -1}, false},
    {"CancelledWriteIsToldThenPrompted", kMedium, {Answer::Abort}, false, true, DISC_E_CANCELLED,
     {"warning/ok 処理はキャンセルされました。", kPrompt}, S_OK, {-1}, false},
};

INSTANTIATE_TEST_SUITE_P(FailedDisc, FailedDiscTest, testing::ValuesIn(kFailedDiscCases),
                         [](const testing::TestParamInfo<FailedDiscCase>& info) { return info.param.name; });

TEST_F(DiscWriterTest, ImageRunWithAnImageFolderSavesEveryDiscWithoutAQuestion) {
  context.create_image = true;
  context.image_folder = scratch / "images";
  std::filesystem::create_directories(context.image_folder);
  LayOut(std::string(kMedium) + " written\n");  // any medium gives the capacity
  context.reset_archive = true;
  ScriptedDiscHost host;
  ASSERT_EQ(WriteSlots(host, context), S_OK);

  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(host.proposed_paths.empty());
  EXPECT_EQ(EjectedCount(), 0) << "an image run never ejects";
  EXPECT_NE(TrayHeader().find("\nblank=0\n"), std::string::npos) << "nor erases";
  for (int disc = 0; disc < kDiscs; ++disc) {
    const std::string iso = context.image_folder + "/Daily-20261214093000-" + std::to_string(disc + 1) + ".iso";
    EXPECT_EQ(ReadBack(ReadAll(iso)), DiscContent(disc)) << iso;
  }
  for (int file = 0; file < kDiscs * kFilesPerDisc; ++file) EXPECT_TRUE(MarkCleared(file)) << file;
}

TEST_F(DiscWriterTest, ImageRunWithoutAFolderAsksForEachFileAndACancelLeadsToThePrompt) {
  context.create_image = true;
  LayOut(std::string(kMedium) + "\n");
  const std::string first = scratch / "chosen/one.iso", second = scratch / "chosen/two.iso",
                    third = scratch / "chosen/three.iso";
  std::filesystem::create_directories(scratch / "chosen");
  ScriptedDiscHost host({Answer::Retry});
  host.SetImagePaths({first, "", second, third});
  ASSERT_EQ(WriteSlots(host, context), S_OK);

  EXPECT_EQ(host.boxes, (std::vector<std::string>{"warning/ok 操作はキャンセルされました。", kPrompt}));
  EXPECT_EQ(host.proposed_paths,
            (std::vector<std::string>{"Daily-1.iso", "Daily-2.iso", "Daily-2.iso", "Daily-3.iso"}));
  ASSERT_FALSE(host.image_requests.empty());
  const SaveFileRequest& request = host.image_requests[0];
  EXPECT_EQ(request.title, "ディスクイメージファイルの保存");
  EXPECT_EQ(request.default_extension, "iso");
  EXPECT_EQ(request.filters, (std::vector<std::pair<std::string, std::string>>{
                                 {"すべてのファイル", "*.*"}, {"ディスクイメージファイル", "*.iso"}}));
  int disc = 0;
  for (const std::string& iso : {first, second, third}) EXPECT_EQ(ReadBack(ReadAll(iso)), DiscContent(disc++)) << iso;
}

// A disc written on a drive whose medium the job takes as it is: a blank
// "stdio:" file, or a medium holding an earlier disc that the user keeps
// ("No": written over in place, on a drive that can do that). The question
// is asked for the first disc and again before it is written.
struct KeptMediumCase {
  const char* name;
  const char* queue;       // the virtual recorder's, or null for a "stdio:" drive
  std::string stdio_file;  // what the "stdio:" drive's file holds before the run
  std::vector<Answer> answers;
};

class DiscWriterMediumTest : public DiscWriterTest, public testing::WithParamInterface<KeptMediumCase> {};

TEST_P(DiscWriterMediumTest, WritesAnImageThatReadsBackEqual) {
  const KeptMediumCase& c = GetParam();
  const std::string stdio_file = scratch / "stdio-disc.iso";
  if (c.queue) {
    Queue(c.queue);
  } else {
    WriteAll(stdio_file, c.stdio_file);
    context.recorder_id = "stdio:" + stdio_file;
  }
  context.verification_level = kVerificationFull;
  const std::vector<std::string> questions(c.answers.size(), "warning/yes-no-cancel メディアの内容を消去しますか？");
  ScriptedDiscHost first_disc(c.answers);
  ASSERT_EQ(CreateImage(first_disc, context), S_OK) << (first_disc.reports.empty() ? "" : first_disc.reports[0].detail);
  EXPECT_EQ(first_disc.boxes, questions);
  const std::map<std::string, std::string> files = {
      {"/Daily/source/a.txt", "hello"}, {"/Daily/source/日本語.txt", "こんにちは"}, {"/Daily/source/empty", ""}};
  for (const auto& [item, content] : files) {
    const std::string path = scratch / ("source/" + item.substr(std::string("/Daily/source/").size()));
    WriteAll(path, content);
    DiscFile file;
    file.disc_folder = "/Daily/source";
    file.relative_path = item.substr(std::string("/Daily/source/").size());
    file.source_root = scratch / "source";
    file.source_size = content.size();
    const FilePlacement placement = context.layout->PlaceFile(
        file,
        [&](plat::ComPtr<plat::IStream>* stream, plat::DWORD*) {
          return plat::fs::OpenLazyFileStream(path, stream->Receive()) ? S_OK : plat::E_FAIL;
        },
        context.cancel);
    ASSERT_EQ(placement.result, S_OK) << placement.failed_call;
  }

  ScriptedDiscHost host(c.answers);
  ASSERT_EQ(WriteSlots(host, context), S_OK) << (host.reports.empty() ? "" : host.reports[0].detail);
  EXPECT_EQ(host.boxes, questions);
  EXPECT_TRUE(host.reports.empty()) << "the file drive's eject is no failure";
  const std::string image = c.queue ? EjectedImage(1) : ReadAll(stdio_file);
  EXPECT_EQ(ReadBack(image), files);

  const std::string seven_zip = udf::SevenZip();
  if (seven_zip.empty()) GTEST_SKIP() << "7-Zip is not installed";
  const std::string path = scratch / "readback.iso";
  WriteAll(path, image);
  EXPECT_EQ(udf::Run(seven_zip + " t '" + path + "'").status, 0);
  const auto listed = udf::SevenZipList(path);
  for (const auto& [item, content] : files) {
    ASSERT_TRUE(listed.count(item.substr(1))) << item;
    EXPECT_EQ(listed.at(item.substr(1)).at("Size"), std::to_string(content.size())) << item;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Media, DiscWriterMediumTest,
    testing::Values(KeptMediumCase{"StdioEmptyFile", nullptr, "", {}},
                    // Longer than the new image: nothing of it may remain behind.
                    KeptMediumCase{"StdioFileHoldingADiscKept", nullptr, std::string(8 << 20, 'x'), {Answer::No}},
                    KeptMediumCase{"WrittenDvdPlusRwKept", "DVD+RW 2600 written\n", "", {Answer::No}},
                    KeptMediumCase{"WrittenRestrictedOverwriteDvdRwKept",
                                   "DVD-RW 2600 written restricted-overwrite\n", "", {Answer::No}}),
    [](const testing::TestParamInfo<KeptMediumCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvtest
