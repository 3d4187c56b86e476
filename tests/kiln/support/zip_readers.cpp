#include "kiln/support/zip_readers.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/text/encoding.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace orvtest {

namespace {

namespace fs = std::filesystem;

// `name` looked up along PATH, or empty.
std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string SevenZip() {
  for (const char* name : {"7z", "7zz"}) {
    if (std::string tool = FindTool(name); !tool.empty()) return tool;
  }
  return {};
}

std::string Inspector() { return ORVANDEL_SOURCE_DIR "/tests/kiln/support/zip_examine.py"; }

ProgramResult RunPython(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {FindTool("python3"), Inspector()});
  return RunProgram(arguments);
}

::testing::AssertionResult Verdict(const std::string& tool, const ProgramResult& result) {
  if (result.exit_status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << tool << " exited with " << result.exit_status << ":\n"
                                       << result.out << result.err;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

ZipEntryInfo ParseEntry(const std::vector<std::string>& f) {
  const auto number = [&](std::size_t i) { return std::stoull(f.at(i)); };
  ZipEntryInfo e;
  e.name = f.at(0);
  e.method = static_cast<int>(number(1));
  e.crc = static_cast<std::uint32_t>(number(2));
  e.compressed_size = number(3);
  e.size = number(4);
  e.external_attributes = static_cast<std::uint32_t>(number(5));
  e.flags = static_cast<int>(number(6));
  e.version_made_by = static_cast<int>(number(7));
  e.version_needed = static_cast<int>(number(8));
  e.header_offset = number(9);
  e.date_time = f.at(10);
  e.local_version_needed = static_cast<int>(number(11));
  e.local_flags = static_cast<int>(number(12));
  e.local_method = static_cast<int>(number(13));
  e.local_crc = static_cast<std::uint32_t>(number(14));
  e.local_compressed_size = static_cast<std::uint32_t>(number(15));
  e.local_size = static_cast<std::uint32_t>(number(16));
  e.local_name_length = number(17);
  e.local_extra_hex = f.size() > 18 ? f[18] : "";
  return e;
}

// Relative path -> content ("/" for a folder) of everything below `root`.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    tree[relative] = entry.is_directory() ? "/" : ReadAll(entry.path());
  }
  return tree;
}

// Renames everything below `folder` from CP932 names to UTF-8 ones,
// deepest first so that the paths still lead there.
void DecodeCp932Names(const fs::path& folder) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
    return a.string().size() > b.string().size();
  });
  for (const fs::path& path : paths) {
    // A name 7-Zip took from a Unicode Path field is UTF-8 already.
    if (plat::IsValidUtf8(path.filename().string())) continue;
    fs::rename(path, path.parent_path() /
                         plat::CodePageToUtf8(path.filename().string(), plat::kCodePageShiftJis));
  }
}

}  // namespace

std::string MissingZipReaders() {
  std::string missing;
  if (FindTool("unzip").empty()) missing += "unzip ";
  if (SevenZip().empty()) missing += "7z ";
  if (FindTool("python3").empty()) missing += "python3 ";
  return missing;
}

::testing::AssertionResult AllReadersAccept(const std::string& archive,
                                            const std::string& encoding) {
  if (auto r = Verdict("unzip -t", RunProgram({FindTool("unzip"), "-t", "-qq", archive})); !r) {
    return r;
  }
  if (auto r = Verdict("7z t", RunProgram({SevenZip(), "t", "-bd", archive})); !r) return r;
  return Verdict("zipfile testzip", RunPython({"test", archive, encoding}));
}

ZipListing ListZip(const std::string& archive, const std::string& encoding) {
  const ProgramResult result = RunPython({"list", archive, encoding});
  ZipListing listing;
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::stringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.at(0) == "END") {
      listing.end_record_count = std::stoull(fields.at(1));
      listing.zip64_end = fields.at(2) == "1";
    } else {
      listing.entries.push_back(ParseEntry(fields));
    }
  }
  return listing;
}

::testing::AssertionResult ExtractWithCp932Tool(const std::string& archive,
                                                const std::string& folder) {
  // Both convert CP932 names to the locale's character set.
  setenv("LC_ALL", "C.UTF-8", 1);
  const std::string unzip = FindTool("unzip");
  const ProgramResult probe = RunProgram({unzip, "-O", "CP932", "-qql", archive});
  if (probe.exit_status == 0) {
    return Verdict("unzip -O CP932", RunProgram({unzip, "-qq", "-O", "CP932", archive, "-d", folder}));
  }
  // 7-Zip here writes the stored bytes as they are: decode them afterwards.
  auto extracted = Verdict("7z x", RunProgram({SevenZip(), "x", "-bd", "-y", "-o" + folder, archive}));
  if (extracted) DecodeCp932Names(folder);
  return extracted;
}

::testing::AssertionResult ExtractWithUnicodeNames(const std::string& archive,
                                                   const std::string& folder, bool seven_zip) {
  setenv("LC_ALL", "C.UTF-8", 1);
  if (seven_zip) return Verdict("7z x", RunProgram({SevenZip(), "x", "-bd", "-y", "-o" + folder, archive}));
  return Verdict("unzip", RunProgram({FindTool("unzip"), "-qq", archive, "-d", folder}));
}

::testing::AssertionResult ExtractWithPython(const std::string& archive, const std::string& folder,
                                             const std::string& encoding) {
  return Verdict("zipfile extractall", RunPython({"extract", archive, folder, encoding}));
}

::testing::AssertionResult EntriesMatchTree(const std::string& archive, const std::string& root) {
  return Verdict("zip_examine compare", RunPython({"compare", archive, root, "cp932"}));
}

::testing::AssertionResult SameTree(const std::string& expected, const std::string& actual) {
  const auto want = TreeOf(expected);
  const auto got = TreeOf(actual);
  for (const auto& [name, content] : want) {
    const auto found = got.find(name);
    if (found == got.end()) return ::testing::AssertionFailure() << "missing: " << name;
    if (found->second != content) return ::testing::AssertionFailure() << "differs: " << name;
  }
  for (const auto& [name, content] : got) {
    if (!want.count(name)) return ::testing::AssertionFailure() << "unexpected: " << name;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace orvtest
