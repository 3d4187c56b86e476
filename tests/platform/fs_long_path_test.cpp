// Paths longer than the system takes in one piece (PATH_MAX): every call
// that names a file by its path reaches it all the same.

#include <limits.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_enumerator.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/named_streams.h"
#include "platform/fs/unique_file.h"
#include "platform/security/dacl.h"
#include "support/deep_path.h"
#include "support/scratch_dir.h"

namespace plat::fs {
namespace {

using orvtest::ReadDeepFile;

std::string Read(const std::string& path) {
  ScopedHandle file(CreateFile(path, Access::Read, Share::Read, nullptr, Disposition::OpenExisting));
  std::string content(64, '\0');
  std::size_t got = 0;
  if (!file.Valid() || !ReadFile(file.Get(), content.data(), content.size(), &got)) return "(failed)";
  content.resize(got);
  return content;
}

bool Write(const std::string& path, const std::string& content) {
  ScopedHandle file(CreateFile(path, Access::Write, Share::None, nullptr, Disposition::CreateAlways));
  std::size_t put = 0;
  return file.Valid() && WriteFile(file.Get(), content.data(), content.size(), &put);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  FolderEnumerator entries;
  FileEntry entry;
  if (!entries.Open(folder)) return {"(failed)"};
  while (entries.Next(entry)) names.emplace_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LongPaths, EveryCallByPathReachesAFileBelowPathMax) {
  orvtest::ScratchDir dir;
  const std::string file = orvtest::WriteDeepFile(dir / "deep", "file.txt", "content");
  ASSERT_GE(file.size(), std::size_t{PATH_MAX});
  const std::string folder = file.substr(0, file.rfind('/') + 1);

  const struct {
    const char* what;
    std::function<bool()> call;
  } calls[] = {
      {"is a folder", [&] { return PathIsDirectory(folder); }},
      {"exists", [&] { return PathFileExists(file); }},
      {"its entry", [&] {
         FileEntry entry;
         return GetFileEntry(file, entry) && entry.size == 7 && entry.name == "file.txt";
       }},
      {"read", [&] { return Read(file) == "content"; }},
      {"make a folder", [&] { return CreateDirectory(folder + "made", nullptr); }},
      {"write a new file", [&] { return Write(folder + "made/new.txt", "new"); }},
      {"set its times", [&] {
         const FILETIME time = 130000000000000000;
         FileEntry entry;
         return SetFileTime(folder + "made/new.txt", nullptr, &time, &time) &&
                GetFileEntry(folder + "made/new.txt", entry) && entry.last_write_time == time;
       }},
      {"copy its rights", [&] {
         security::Dacl rights;
         return security::GetNamedSecurityInfo(file, security::DACL_SECURITY_INFORMATION, rights) &&
                security::SetNamedSecurityInfo(folder + "made/new.txt",
                                               security::DACL_SECURITY_INFORMATION, rights);
       }},
      {"a named stream", [&] {
         IStream* raw = nullptr;
         if (!CreateNamedStream(file, ":note:$DATA", &raw)) return false;
         const auto stream = ComPtr<IStream>::Adopt(raw);
         std::string value;
         return ReadNamedStream(file, ":note:$DATA", value) && value.empty();
       }},
      {"link", [&] { return CreateHardLink(folder + "link.txt", file); }},
      {"write beside and commit", [&] {
         std::string beside;
         ScopedHandle written(OpenFileBeside(folder + "beside.txt", beside));
         return written.Valid() && beside.starts_with(folder) &&
                CommitFileBeside(beside, folder + "beside.txt");
       }},
      {"a unique file", [&] {
         const std::string made = CreateUniqueFile(folder, ".unique-");
         return made.starts_with(folder) && PathFileExists(made) && DeleteFile(made);
       }},
      {"move", [&] {
         return MoveFileEx(folder + "beside.txt", folder + "moved.txt", MOVEFILE_REPLACE_EXISTING);
       }},
      {"delete", [&] { return DeleteFile(folder + "moved.txt"); }},
      {"replace a folder by a file", [&] {
         return Write(folder + "file-for-folder", "replaces") &&
                ReplaceEntry(folder + "file-for-folder", folder + "made");
       }},
  };
  for (const auto& call : calls) EXPECT_TRUE(call.call()) << call.what << ": " << GetLastError();

  EXPECT_EQ(Names(folder), (std::vector<std::string>{"file.txt", "link.txt", "made"}));
  EXPECT_EQ(ReadDeepFile(folder + "link.txt"), "content");
  EXPECT_EQ(ReadDeepFile(folder + "made"), "replaces");
  EXPECT_TRUE(DeleteFolderContents(dir / "deep", true));
  EXPECT_FALSE(PathFileExists(dir / "deep"));
}

}  // namespace
}  // namespace plat::fs
