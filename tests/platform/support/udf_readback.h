#pragma once
// Helpers of the UDF image tests: sources in memory, saving a result image,
// and reading it back with three independent readers (libudfread, 7-Zip and
// udfinfo) into plain maps the tests compare against what they added.

#include <cstdint>
#include <map>
#include <string>

#include "platform/base/stream.h"
#include "platform/imaging/fs_image.h"

namespace orvtest::udf {

// A read stream over `bytes`, reporting `modified` as its last-write time.
plat::ComPtr<plat::IStream> MemoryStream(std::string bytes, plat::FILETIME modified = 0);

// Makes the result image of `image` and writes it to `path` (zero runs are
// skipped, so large sparse contents stay sparse). Returns the total blocks.
std::int32_t SaveImage(plat::imaging::UdfImage& image, const std::string& path);

struct Entry {
  bool directory = false;
  std::uint64_t size = 0;
  std::string content;  // files only, when asked for
};
// Every item below the root by its path ("/a/b"), as libudfread reads it.
// Empty when the image cannot be opened.
std::map<std::string, Entry> ReadWithUdfread(const std::string& image, bool with_contents);

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};
CommandResult Run(const std::string& command);

// The 7-Zip command of this machine ("7z" or "7zz"), or empty.
std::string SevenZip();
// `7z l -slt` of an image: properties by path (relative, "/"-separated).
std::map<std::string, std::map<std::string, std::string>> SevenZipList(const std::string& image);

// udfinfo's key=value lines; `warnings` gets everything else it printed.
std::map<std::string, std::string> UdfInfo(const std::string& image, std::string* warnings);

}  // namespace orvtest::udf

namespace orvtest::udf {

// The characteristics byte of the file identifier descriptor that names
// `name` (8-bit compressed form) in the image file, or -1 when none does.
// Read straight from the bytes, independently of the builder.
int IdentifierCharacteristics(const std::string& image, const std::string& name);
// The permissions field of the file entry of that item: the block its
// identifier descriptor points at, found by its tag location. -1 when none.
int EntryPermissions(const std::string& image, const std::string& name);

}  // namespace orvtest::udf
