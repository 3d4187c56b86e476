#pragma once
// Fixtures for the restore tests: source trees with known times and named
// streams, their QVE and QVA backups made by the real encoders, archives
// crafted byte by byte (with names no packer would write), and comparison
// of a restored tree with its source.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/job_window.h"
#include "platform/base/filetime.h"
#include "support/scripted_job_window.h"

namespace orvtest {

// The last-write time every fixture file gets, so that a restore's times
// can be compared exactly.
inline constexpr plat::FILETIME kFixtureTime = plat::FileTimeFromUnix(1700000000, 123456700);

// Writes `content` to `path` (making its folders) with kFixtureTime, and
// the named stream `stream_name` = `stream_value` when one is given.
void MakeFile(const std::string& path, const std::string& content,
              const std::string& stream_name = "", const std::string& stream_value = "");

// The QVE form of `source` at `qve`, keyed as a task's password is (the
// ANSI code page bytes of `password`), with kFixtureTime as a folder backup
// that keeps security gives it; fails the test when encoding fails.
void EncodeQve(const std::string& source, const std::string& qve, const std::string& password);

struct PackEntry {
  std::string source;
  std::string entry_name;  // "/" between parts
};
// A QVA archive of the entries, packed by the real pipeline.
void PackQva(const std::string& archive, const std::string& password,
             const std::vector<PackEntry>& entries);

// An archive of plain (stored, unencrypted, no password) files with the
// names given verbatim, laid out byte by byte.
struct CraftedFile {
  std::string name;
  std::string content;
  bool wrong_crc = false;  // the record's CRC-32 does not match the content
  int size_error = 0;      // added to the record's uncompressed size
};
std::string CraftArchive(const std::vector<CraftedFile>& files);

// Content, named streams and last-write time of `restored` equal those of `source`.
void ExpectSameFile(const std::string& source, const std::string& restored);

// The texts of the message boxes `window` was shown, in order.
std::vector<std::string> Boxes(const ScriptedJobWindow& window);

// Every path below `folder`, relative to it, sorted; folders end in "/".
std::vector<std::string> TreeOf(const std::string& folder);

}  // namespace orvtest
