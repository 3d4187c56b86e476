#include "restore/decrypt_dlg.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kiln/qva/qva_format.h"
#include "platform/fs/file_info.h"
#include "restore/restore_messages.h"
#include "tasks/password.h"
#include "support/restore_fixtures.h"
#include "support/scratch_dir.h"

namespace {

using orvtest::Boxes;
using orvtest::EncodeQve;
using orvtest::ExpectSameFile;
using orvtest::MakeFile;
using orvtest::PackQva;
using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::TreeOf;
using orvtest::WriteAll;
using restore::CDecryptDlg;
using restore::RestoreOutcome;

const std::string kCompleted = restore::kCompletedMessage;
const std::string kMismatch = restore::kPasswordMismatchMessage;

// A scripted window that can act while the restore shows a status text,
// as a user pressing Cancel would.
class ActingWindow : public orvtest::ScriptedJobWindow {
 public:
  std::function<void()> on_refresh;
  void RefreshLabels() override {
    ScriptedJobWindow::RefreshLabels();
    if (on_refresh) on_refresh();
  }
};

class RestoreTest : public ::testing::Test {
 protected:
  RestoreOutcome Drop(const std::string& password, const std::vector<std::string>& items) {
    std::filesystem::create_directories(out);
    return dialog.OnDropFiles(password, items, [this](std::string& folder) {
      ++destination_asked;
      folder = out;
      return true;
    });
  }

  ScratchDir dir;
  std::string out = dir / "out";
  ActingWindow window;
  CDecryptDlg dialog{window};
  int destination_asked = 0;
};

// The sources every round trip restores: folders, an empty file, a named
// stream and Japanese names.
void MakeSources(const std::string& root) {
  MakeFile(root + "/a.txt", "alpha\n", ":note:$DATA", "stream value");
  MakeFile(root + "/空.bin", "");
  MakeFile(root + "/日本語/名前.txt", std::string(300000, 'x') + "end");
  MakeFile(root + "/日本語/深い/b.dat", "bravo");
}
const char* const kSourceFiles[] = {"a.txt", "空.bin", "日本語/名前.txt", "日本語/深い/b.dat"};

TEST_F(RestoreTest, QveBackupsOfMirrorAndGenerationTreesRestoreByteIdenticalWithTimes) {
  MakeSources(dir / "src");
  // Per-file QVE output as a mirror and as one generation of it.
  for (const char* tree : {"backup/Daily", "backup/Daily/2026/01/02/030405"}) {
    for (const char* file : kSourceFiles) {
      const std::string qve = dir / (std::string(tree) + "/src/" + file + ".qve");
      EncodeQve(dir / ("src/" + std::string(file)), qve, "パスワード");
    }
  }
  std::filesystem::rename(dir / "backup/Daily/src/a.txt.qve", dir / "backup/Daily/src/a.txt.QVE");
  WriteAll(dir / "backup/Daily/src/readme.txt", "not a backup");

  EXPECT_EQ(Drop("  パスワード ", {dir / "backup/Daily/2026/01/02/030405", dir / "backup/Daily/src/a.txt.QVE"}),
            RestoreOutcome::Completed);
  for (const char* file : kSourceFiles)
    ExpectSameFile(dir / ("src/" + std::string(file)), out + "/030405/src/" + file);
  ExpectSameFile(dir / "src/a.txt", out + "/a.txt");
  EXPECT_EQ(Boxes(window), std::vector<std::string>{kCompleted});
  EXPECT_EQ(window.Requests().back(), "box information/ok " + kCompleted + " -> ok");
  EXPECT_EQ(dialog.StatusText(), "");
}

TEST_F(RestoreTest, QvaArchivesRestoreByteIdenticalWithAndWithoutPassword) {
  MakeSources(dir / "src");
  std::vector<orvtest::PackEntry> entries{{dir / "src/日本語", "src/日本語"}};
  for (const char* file : kSourceFiles) entries.push_back({dir / ("src/" + std::string(file)), std::string("src/") + file});
  for (const std::string password : {"", "secret-key"}) {
    SCOPED_TRACE(password);
    const std::string archive = dir / ("archive" + password + ".qva");
    PackQva(archive, password, entries);
    std::filesystem::remove_all(out);
    EXPECT_EQ(Drop(password, {archive}), RestoreOutcome::Completed);
    for (const char* file : kSourceFiles) ExpectSameFile(dir / ("src/" + std::string(file)), out + "/src/" + file);
  }
  EXPECT_EQ(Boxes(window), (std::vector<std::string>{kCompleted, kCompleted}));
}

TEST_F(RestoreTest, PasswordsBreakingTheRulesAreRefusedBeforeTheDestinationIsAsked) {
  MakeFile(dir / "a.txt", "alpha");
  EncodeQve(dir / "a.txt", dir / "a.txt.qve", "abcd");
  const struct {
    std::string password;
    std::string message;
  } cases[] = {
      {"abc", restore::kPasswordLengthMessage},
      {" 日本 ", restore::kPasswordLengthMessage},
      {std::string(57, 'x'), restore::kPasswordLengthMessage},
      {"   ", restore::kPasswordRequiredMessage},  // QVE needs a key
      // Code page 932 would turn these into "?and?" and "????".
      {"ñandú", tasks::kPasswordCharactersMessage},
      {"비밀번호", tasks::kPasswordCharactersMessage},
  };
  for (const auto& refused : cases) {
    ScratchDir fresh;
    ActingWindow box;
    CDecryptDlg restore(box);
    EXPECT_EQ(restore.OnDropFiles(refused.password, {dir / "a.txt.qve"},
                                  [this](std::string&) { return ++destination_asked, false; }),
              RestoreOutcome::Refused);
    EXPECT_EQ(Boxes(box), std::vector<std::string>{refused.message}) << refused.password;
  }
  EXPECT_EQ(destination_asked, 0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RestoreTest, WrongPasswordsSayTheyDoNotMatchAndLeaveExistingFilesAlone) {
  MakeFile(dir / "a.txt", "alpha");
  EncodeQve(dir / "a.txt", dir / "a.txt.qve", "right-key");
  PackQva(dir / "a.qva", "right-key", {{dir / "a.txt", "b.txt"}});
  PackQva(dir / "plain.qva", "", {{dir / "a.txt", "c.txt"}});
  WriteAll(out + "/a.txt", "older restore");
  dialog.SetExistingFiles(restore::ExistingFiles::Replace);  // only the password keeps it

  EXPECT_EQ(Drop("wrong-key", {dir / "a.qva", dir / "plain.qva", dir / "a.txt.qve", dir / "a.qva"}),
            RestoreOutcome::ItemsFailed);
  // Each archive refuses the password as it is opened; no QVE file matched
  // its digest, which is said once at the end.
  EXPECT_EQ(Boxes(window), (std::vector<std::string>{kMismatch, kMismatch, kMismatch, kMismatch}));
  EXPECT_EQ(TreeOf(out), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadAll(out + "/a.txt"), "older restore");
}

// `qve` with its byte at `offset` changed to `value`.
void Damage(const std::string& qve, std::size_t offset, char value) {
  std::string bytes = ReadAll(qve);
  bytes.at(offset) = value;
  WriteAll(qve, bytes);
}

// The first stream's header starts after the 64-byte file header; its MD5
// after 20 bytes of sizes; its first chunk's deflate data after the main
// stream's 2-byte name and the 8-byte chunk header.
constexpr std::size_t kFirstDigestByte = 64 + 20;
constexpr std::size_t kFirstDeflateByte = 64 + 36 + 2 + 8;

TEST_F(RestoreTest, ADamagedQveFileIsReportedAndRemovedAndTheRestoreGoesOn) {
  for (const char* name : {"1-digest.txt", "2-deflate.txt", "3-good.txt", "after.txt"}) {
    MakeFile(dir / ("src/" + std::string(name)), std::string(300, 'q') + name);
    EncodeQve(dir / ("src/" + std::string(name)), dir / ("Daily/" + std::string(name) + ".qve"), "secret-key");
  }
  std::filesystem::rename(dir / "Daily/after.txt.qve", dir / "after.txt.qve");
  Damage(dir / "Daily/1-digest.txt.qve", kFirstDigestByte, '\x5a');
  Damage(dir / "Daily/2-deflate.txt.qve", kFirstDeflateByte, '\xff');  // a block type that does not exist

  EXPECT_EQ(Drop("secret-key", {dir / "Daily", dir / "after.txt.qve"}), RestoreOutcome::ItemsFailed);
  EXPECT_EQ(TreeOf(out), (std::vector<std::string>{"Daily/", "Daily/3-good.txt", "after.txt"}));
  ExpectSameFile(dir / "src/3-good.txt", out + "/Daily/3-good.txt");
  ExpectSameFile(dir / "src/after.txt", out + "/after.txt");
  // One list names both damaged files; nothing blames the password or
  // calls the restore completed.
  const std::vector<std::string> boxes = Boxes(window);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find("1-digest.txt.qve"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("2-deflate.txt.qve: " + std::string(restore::kDamagedMessage)), std::string::npos)
      << boxes[0];
  EXPECT_EQ(boxes[0].find("3-good"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[0].find(kMismatch), std::string::npos) << boxes[0];

  // Verify tells the same two files apart from the sound ones.
  ActingWindow report;
  CDecryptDlg check(report);
  EXPECT_EQ(check.Verify("secret-key", {dir / "Daily", dir / "after.txt.qve"}), RestoreOutcome::ItemsFailed);
  ASSERT_EQ(Boxes(report).size(), 1u) << ::testing::PrintToString(Boxes(report));
  for (const char* name : {"1-digest.txt.qve", "2-deflate.txt.qve"})
    EXPECT_NE(Boxes(report)[0].find(name), std::string::npos) << Boxes(report)[0];
}

TEST_F(RestoreTest, AnUnreadableArchiveIsReportedAndTheRestoreGoesOn) {
  WriteAll(dir / "broken.qva", std::string(100, 'z'));
  MakeFile(dir / "a.txt", "alpha");
  PackQva(dir / "good.qva", "", {{dir / "a.txt", "a.txt"}});
  EXPECT_EQ(Drop("", {dir / "broken.qva", dir / "good.qva"}), RestoreOutcome::ItemsFailed);
  EXPECT_EQ(Boxes(window), std::vector<std::string>{restore::kArchiveUnreadableMessage});
  ExpectSameFile(dir / "a.txt", out + "/a.txt");
}

TEST_F(RestoreTest, CancelEndsTheRestoreWithTheCancelledMessageAndTheNextDropStartsAfresh) {
  std::vector<orvtest::PackEntry> entries;
  for (int i = 0; i < 20; ++i) {
    // Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
    const std::string name = std::string("f").append(std::to_string(i));
    MakeFile(dir / ("src/" + name), std::string(1000, static_cast<char>('a' + i)));
    entries.push_back({dir / ("src/" + name), name});
  }
  PackQva(dir / "many.qva", "", entries);
  dialog.SetExistingFiles(restore::ExistingFiles::Replace);  // the second drop restores over the first
  int statuses = 0;
  window.on_refresh = [&] {
    if (++statuses == 5) {
      EXPECT_FALSE(dialog.OnCancel());  // busy: the window stays open
    }
  };
  EXPECT_EQ(Drop("", {dir / "many.qva", dir / "many.qva"}), RestoreOutcome::Cancelled);
  EXPECT_EQ(Boxes(window), std::vector<std::string>{restore::kCancelledMessage});
  EXPECT_LT(TreeOf(out).size(), 20u);
  for (const std::string& name : TreeOf(out)) EXPECT_EQ(ReadAll(out + "/" + name).size(), 1000u) << name;

  window.on_refresh = nullptr;
  EXPECT_EQ(Drop("", {dir / "many.qva"}), RestoreOutcome::Completed);
  EXPECT_EQ(TreeOf(out).size(), 20u);
  EXPECT_TRUE(dialog.OnCancel());  // idle: the window may close
}

TEST_F(RestoreTest, ArchiveNamesNeverWriteOutsideTheDestination) {
  const std::string outside = "/tmp/orvandel-restore-escape-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  const std::string archive = dir / "hostile.qva";
  WriteAll(archive, orvtest::CraftArchive({{"..\\..\\x", "escape 1"},
                                           {"../../y", "escape 2"},
                                           {"/etc/orvandel-restore-test-x", "escape 3"},
                                           {outside, "escape 4"},
                                           {"sub\\..\\..\\z", "escape 5"},
                                           {"ok\\inside.txt", "kept"}}));
  out = dir / "deep/er/out";
  EXPECT_EQ(Drop("", {archive}), RestoreOutcome::ItemsFailed);
  std::vector<std::string> written;
  for (const std::string& path : TreeOf(dir / "")) {
    if (path.rfind("home", 0) != 0) written.push_back(path);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"deep/", "deep/er/", "deep/er/out/", "deep/er/out/ok/",
                                               "deep/er/out/ok/inside.txt", "hostile.qva"}));
  EXPECT_FALSE(std::filesystem::exists("/etc/orvandel-restore-test-x"));
  EXPECT_FALSE(std::filesystem::exists(outside));
  const std::vector<std::string> boxes = Boxes(window);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(restore::kStreamsFailedMessage), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("../../y"), std::string::npos) << boxes[0];
}

// The bytes of `archive` (one packed file) with its main stream record
// changed by `change`.
std::string WithStreamRecord(std::string archive, const std::function<void(kiln::qva::QvaStreamRecord&)>& change) {
  kiln::qva::QvaTrailer trailer;
  EXPECT_TRUE(kiln::qva::DecodeTrailer(reinterpret_cast<const std::uint8_t*>(archive.data()) + archive.size() - kiln::qva::kTrailerSize, trailer));
  kiln::qva::QvaFileRecord file;
  const auto* index = reinterpret_cast<const std::uint8_t*>(archive.data()) + trailer.index_offset;
  EXPECT_TRUE(kiln::qva::DecodeFileRecord(index, file));
  const std::size_t at = trailer.index_offset + kiln::qva::kRecordSize + file.name_length;
  kiln::qva::QvaStreamRecord stream;
  EXPECT_TRUE(kiln::qva::DecodeStreamRecord(reinterpret_cast<const std::uint8_t*>(archive.data()) + at, stream));
  change(stream);
  const auto record = kiln::qva::EncodeStreamRecord(stream);
  archive.replace(at, record.size(), reinterpret_cast<const char*>(record.data()), record.size());
  return archive;
}

TEST_F(RestoreTest, AFileThatFailsItsCheckIsNotLeftLookingRestored) {
  MakeFile(dir / "src/a.txt", std::string(300000, 'a') + "tail");
  MakeFile(dir / "src/b.txt", "bravo");
  PackQva(dir / "good.qva", "secret-key", {{dir / "src/a.txt", "a.txt"}, {dir / "src/b.txt", "b.txt"}});
  const std::string good = ReadAll(dir / "good.qva");
  std::string flipped = good;
  flipped[200] ^= 0x04;  // inside the stored data of a.txt
  const struct {
    const char* what;
    std::string archive;
  } cases[] = {
      {"flipped data byte", flipped},
      {"size one too large", WithStreamRecord(good, [](auto& r) { r.uncompressed_size += 1; })},
      {"size one too small", WithStreamRecord(good, [](auto& r) { r.uncompressed_size -= 1; })},
      {"wrong CRC", WithStreamRecord(good, [](auto& r) { r.crc32 ^= 0x100; })},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.what);
    ActingWindow box;
    CDecryptDlg restore(box);
    WriteAll(dir / "damaged.qva", damaged.archive);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    EXPECT_EQ(restore.OnDropFiles("secret-key", {dir / "damaged.qva"}, [this](std::string& f) { return f = out, true; }),
              RestoreOutcome::ItemsFailed);
    EXPECT_EQ(TreeOf(out), std::vector<std::string>{"b.txt"});
    const std::vector<std::string> boxes = Boxes(box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("a.txt"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].find("b.txt"), std::string::npos) << boxes[0];
    EXPECT_EQ(restore.Verify("secret-key", {dir / "damaged.qva"}), RestoreOutcome::ItemsFailed);
  }
}

TEST_F(RestoreTest, VerifyReportsEachFlippedFileAndWritesNothing) {
  MakeFile(dir / "src/a.txt", std::string(5000, 'a'));
  MakeFile(dir / "src/b.txt", "bravo");
  EncodeQve(dir / "src/a.txt", dir / "backup/a.txt.qve", "key-1234");
  EncodeQve(dir / "src/b.txt", dir / "backup/b.txt.qve", "key-1234");
  WriteAll(dir / "backup/crafted.qva", orvtest::CraftArchive({{"x.txt", "ok"}, {"y.txt", "flipped"}}));
  const std::vector<std::string> before = TreeOf(dir / "");

  EXPECT_EQ(dialog.Verify("key-1234", {dir / "backup"}), RestoreOutcome::Completed);
  EXPECT_EQ(dialog.Verify("", {dir / "backup/crafted.qva"}), RestoreOutcome::Completed);

  // A flipped byte in the last QVE chunk and in the archive's stored data.
  std::string qve = ReadAll(dir / "backup/b.txt.qve");
  qve[qve.size() - 10] ^= 0x40;
  WriteAll(dir / "backup/b.txt.qve", qve);
  std::string archive = ReadAll(dir / "backup/crafted.qva");
  archive[archive.find("flipped")] ^= 0x01;
  WriteAll(dir / "backup/crafted.qva", archive);

  ActingWindow report;
  CDecryptDlg check(report);
  EXPECT_EQ(check.Verify("key-1234", {dir / "backup"}), RestoreOutcome::ItemsFailed);
  EXPECT_EQ(check.Verify("", {dir / "backup/crafted.qva"}), RestoreOutcome::ItemsFailed);
  const std::vector<std::string> boxes = Boxes(report);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("b.txt.qve"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[0].find("a.txt.qve"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[1].find("y.txt"), std::string::npos) << boxes[1];
  EXPECT_EQ(boxes[1].find("x.txt"), std::string::npos) << boxes[1];
  EXPECT_EQ(TreeOf(dir / ""), before);
}

// Bytes the file system allocated for `path`.
std::uint64_t Allocated(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// Mode bits of `path` (the link itself for a symbolic link).
unsigned ModeOf(const std::string& path) {
  return static_cast<unsigned>(std::filesystem::symlink_status(path).permissions());
}

TEST_F(RestoreTest, RestoredFilesAndFoldersAreNeverMoreOpenThanOwnerOnly) {
  const mode_t old_mask = umask(022);
  MakeFile(dir / "src/key/id_key", "secret key");
  std::filesystem::permissions(dir / "src/key/id_key", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::permissions(dir / "src/key", std::filesystem::perms::owner_all);
  PackQva(dir / "key.qva", "secret-key", {{dir / "src/key", "key"}, {dir / "src/key/id_key", "key/id_key"}});
  EncodeQve(dir / "src/key/id_key", dir / "Daily/key/id_key.qve", "secret-key");

  EXPECT_EQ(Drop("secret-key", {dir / "key.qva", dir / "Daily"}), RestoreOutcome::Completed);
  umask(old_mask);
  for (const char* folder : {"/key", "/Daily", "/Daily/key"}) EXPECT_EQ(ModeOf(out + folder) & 077, 0u) << folder;
  for (const char* file : {"/key/id_key", "/Daily/key/id_key"}) {
    EXPECT_EQ(ModeOf(out + file) & 077, 0u) << file;
    EXPECT_EQ(ReadAll(out + file), "secret key") << file;
  }
}

TEST_F(RestoreTest, ASymbolicLinkUnderTheDestinationNeverLeadsAFolderRestoreOutOfIt) {
  MakeFile(dir / "src/a.txt", "alpha");
  EncodeQve(dir / "src/a.txt", dir / "Daily/sub/a.txt.qve", "secret-key");
  EncodeQve(dir / "src/a.txt", dir / "Daily/b.txt.qve", "secret-key");
  std::filesystem::create_directories(dir / "outside");
  std::filesystem::create_directories(out + "/Daily");
  std::filesystem::create_directory_symlink(dir / "outside", out + "/Daily/sub");
  for (const char* link : {"", "/Daily"}) {
    SCOPED_TRACE(link);
    // The link is the dropped folder itself, or a folder below it.
    if (*link) {
      std::filesystem::remove_all(out + "/Daily");
      std::filesystem::create_directory_symlink(dir / "outside", out + "/Daily");
    }
    EXPECT_EQ(Drop("secret-key", {dir / "Daily"}), RestoreOutcome::ItemsFailed);
    EXPECT_EQ(TreeOf(dir / "outside"), std::vector<std::string>{});
  }
  const std::vector<std::string> boxes = Boxes(window);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].find(restore::kLinkInPathMessage), std::string::npos) << boxes[0];
}

TEST_F(RestoreTest, ADamagedNameInTheIndexFailsVerifyAndRestore) {
  MakeFile(dir / "src/名前.txt", "named");
  MakeFile(dir / "src/b.txt", "bravo");
  PackQva(dir / "names.qva", "", {{dir / "src/名前.txt", "名前.txt"}, {dir / "src/b.txt", "b.txt"}});
  std::string bytes = ReadAll(dir / "names.qva");
  bytes[bytes.rfind("名前.txt")] ^= 0x40;  // the index's copy: no longer UTF-8
  WriteAll(dir / "names.qva", bytes);
  EXPECT_EQ(dialog.Verify("", {dir / "names.qva"}), RestoreOutcome::ItemsFailed);
  EXPECT_EQ(Drop("", {dir / "names.qva"}), RestoreOutcome::ItemsFailed);
  EXPECT_EQ(TreeOf(out), std::vector<std::string>{"b.txt"});
}

TEST_F(RestoreTest, ASparseFileComesBackSparseFromAnArchive) {
  constexpr std::uint64_t kSize = std::uint64_t{200} << 20;
  const std::string source = dir / "src/sparse.img";
  MakeFile(source, "");
  std::filesystem::resize_file(source, kSize);
  {
    std::fstream data(source, std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(100 << 20);
    data << std::string(4096, 'd');
  }
  if (std::filesystem::file_size(source) != kSize || Allocated(source) > (1 << 20)) GTEST_SKIP() << "no sparse files here";
  PackQva(dir / "sparse.qva", "secret-key", {{source, "sparse.img"}});
  EXPECT_EQ(Drop("secret-key", {dir / "sparse.qva"}), RestoreOutcome::Completed);
  EXPECT_EQ(std::filesystem::file_size(out + "/sparse.img"), kSize);
  EXPECT_LE(Allocated(out + "/sparse.img"), std::uint64_t{1} << 20);
  std::ifstream restored(out + "/sparse.img", std::ios::binary);
  restored.seekg((100 << 20) - 1);
  std::string around(4098, 'x');
  restored.read(around.data(), static_cast<std::streamsize>(around.size()));
  EXPECT_EQ(around, std::string(1, '\0') + std::string(4096, 'd') + std::string(1, '\0'));
}

TEST_F(RestoreTest, FoldersKeepTheirTimesAndEmptyFoldersComeBack) {
  MakeFile(dir / "src/dir/a.txt", "alpha");
  std::filesystem::create_directories(dir / "src/dir/empty");
  for (const char* folder : {"src/dir/empty", "src/dir"})
    ASSERT_TRUE(plat::fs::SetFileTime(dir / folder, nullptr, &orvtest::kFixtureTime, &orvtest::kFixtureTime));
  PackQva(dir / "tree.qva", "", {{dir / "src/dir", "dir"}, {dir / "src/dir/empty", "dir/empty"}, {dir / "src/dir/a.txt", "dir/a.txt"}});
  EncodeQve(dir / "src/dir/a.txt", dir / "Daily/sub/a.txt.qve", "secret-key");
  std::filesystem::create_directories(dir / "Daily/sub/empty");

  EXPECT_EQ(Drop("", {dir / "tree.qva"}), RestoreOutcome::Completed);
  EXPECT_EQ(Drop("secret-key", {dir / "Daily"}), RestoreOutcome::Completed);
  EXPECT_EQ(TreeOf(out), (std::vector<std::string>{"Daily/", "Daily/sub/", "Daily/sub/a.txt", "Daily/sub/empty/",
                                                  "dir/", "dir/a.txt", "dir/empty/"}));
  // Set after the folder's contents were written, so they stay the archived ones.
  for (const char* folder : {"/dir", "/dir/empty"}) {
    plat::fs::FileEntry data;
    ASSERT_TRUE(plat::fs::GetFileEntry(out + folder, data));
    EXPECT_EQ(data.last_write_time, orvtest::kFixtureTime) << folder;
  }
}

}  // namespace
