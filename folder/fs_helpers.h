#pragma once
// The file-system helpers of the folder backup job: path forms, volume
// capability tests, folder chains, copying of rights and times, file
// comparison and stream listing. They keep no state. Each reports failure
// by its result and leaves the Win32 code as the thread's last error (kept
// across any clean-up), so callers can read it afterwards.
//
//   VolumeRootOf(path)                   the mount point with "/"; "" when none is found
//   BothVolumesKeepAcls / ...Streams     both volumes keep POSIX ACLs / named streams
//   CreateFolderChain                    every missing level of destination + folder + path
//   CopyFileSecurity, CopyFileTimes      rights (then times and attributes), or times only
//   FilesIdentical(a, b, streams, rights) same last-write time, size and content (and streams,
//                                        and rights)
//   CompareOpenFiles, FileCrcWorker      the two content comparisons FilesIdentical uses
//   ListAlternateStreams(path, names)    ":name:$DATA" per named stream
//   SetPrivilege(name, enable)           0 (nothing to enable here) or 1627 for unknown names
//   ListFolderEntries(folder)            the entries of a folder, links left out

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/fs/file.h"
#include "platform/security/security_attributes.h"

namespace folderjob {

using plat::DWORD;

// Two paths are on the same volume when their roots are equal.
std::string VolumeRootOf(const std::string& path);
bool BothVolumesKeepAcls(const std::string& a, const std::string& b);
bool BothVolumesKeepStreams(const std::string& a, const std::string& b);

// Creates destination/relative_folder level by level, then each level of
// further_path below it, with the rights of `security`. Levels that exist
// as folders are fine. On a failure `failing_folder` names the level that
// could not be made (also one that exists as a file: 183) and the result is
// false. An empty destination is refused with 87.
bool CreateFolderChain(const std::string& destination, const std::string& relative_folder,
                       const std::string& further_path,
                       const plat::security::SecurityAttributes* security,
                       std::string& failing_folder);

// The source's rights onto the destination; after that its times and
// attributes, whose failures are not reported.
bool CopyFileSecurity(const std::string& source, const std::string& destination);

// The source's last-access and last-write times onto the destination.
bool CopyFileTimes(const std::string& source, const std::string& destination);

// True when a and b are regular files with the same last-write time, size
// and content; with include_rights also the same rights (mode, owner,
// group, access ACL); with include_streams each named stream of a exists
// in b with the same content (streams only b has are not looked at).
// Creation times are not compared: they cannot be copied, and a copy must
// match its source. No byte is read unless time, size and rights are
// equal. Files on one volume are read alternately in this thread; on two
// volumes two threads read them at once and compare CRC-32s. The last
// error is 0 afterwards, or the error of a failed open or read (5 for
// anything but a regular file).
bool FilesIdentical(const std::string& a, const std::string& b, bool include_streams,
                    bool include_rights);
// A file by its path, and where the caller holds its folder open
// (plat::fs::OpenFolderForLookups) also by that folder and its name: it is
// then opened by name, without the walk down the path.
struct FileAt {
  const std::string& path;
  plat::fs::FileHandle folder = plat::fs::INVALID_HANDLE_VALUE;
  std::string_view name = {};
};
bool FilesIdentical(const FileAt& a, const FileAt& b, bool include_streams, bool include_rights);

// Reads both files from their pointers to the end in 4 MiB pieces; true
// when every piece matches. An invalid handle gives 87; a failed read gives
// false with its error.
bool CompareOpenFiles(plat::fs::FileHandle first, plat::fs::FileHandle second);

struct FileCrcRecord {
  plat::fs::FileHandle file = plat::fs::INVALID_HANDLE_VALUE;
  std::uint32_t crc = 0;
};
// Reads the file to its end in 2 MiB pieces into record.crc; the result is
// 0 or the Win32 code of the failure (a thread's exit code).
DWORD FileCrcWorker(FileCrcRecord& record);

// Appends the names of the named streams of `path` (":name:$DATA").
bool ListAlternateStreams(const std::string& path, std::vector<std::string>& names);

DWORD SetPrivilege(const std::string& name, bool enable);

// The path of every entry of `folder` and whether it is a folder; a link
// counts as neither and is left out (it is never entered). Empty when the
// folder cannot be read.
struct FolderEntryPath {
  std::string path;
  bool is_folder = false;
};
std::vector<FolderEntryPath> ListFolderEntries(const std::string& folder);

}  // namespace folderjob
