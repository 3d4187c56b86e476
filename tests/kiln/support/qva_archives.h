#pragma once
// Helpers for the QVA tests: packing a list of sources with the real
// pipeline, listing an archive through the index walker, and crafting
// archives byte by byte -- including ones no packer would write -- for the
// hostile-input tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kiln/qva/qva_format.h"
#include "kiln/qva/qva_stage.h"
#include "kiln/qva/unpack/qva_unpacker.h"

namespace orvtest {

struct PackSource {
  std::string path;
  std::string entry_name;
  bool include_streams = true;
};

// Small pools: chunking, carry-over and back-pressure happen on small files.
inline constexpr kiln::qva::QvaPoolSize kSmallPools{64 * 1024, 4};

// Packs the sources in order; true when every AddFile and Finish succeeded
// (the archive is closed, and deleted when Finish failed).
bool PackSources(const std::string& archive, const std::string& password,
                 const std::vector<PackSource>& sources,
                 kiln::qva::QvaPoolSize pools = kSmallPools);

struct ListedStream {
  std::string name;
  kiln::qva::QvaStreamRecord record;
};
struct ListedEntry {
  std::string name;
  kiln::qva::QvaFileRecord record;
  std::vector<ListedStream> streams;
};
// The entries of an archive as the index walker gives them; fails the test
// when the archive cannot be opened or walked to its end.
std::vector<ListedEntry> ListArchive(const std::string& archive);

// Every failure's relative name with its code, for comparisons.
std::vector<std::pair<std::string, std::uint32_t>> Named(
    const std::vector<kiln::qva::unpack::QvaUnpackFailure>& failures);

// A stream of a crafted entry: its content is deflated (unless `compress`
// is off) and enciphered with the archive's password; `stored` replaces the
// resulting bytes and `edit` changes the finished record.
struct CraftedStream {
  std::string name;
  std::string content;
  bool compress = true;
  std::optional<std::string> stored;
  std::function<void(kiln::qva::QvaStreamRecord&)> edit;
};
struct CraftedEntry {
  std::string name;
  bool folder = false;
  std::vector<CraftedStream> streams;  // a folder gets its one empty stream
  std::function<void(kiln::qva::QvaFileRecord&)> edit;
};
// A file entry with its main stream, and a folder entry.
CraftedEntry CraftedFile(const std::string& name, const std::string& content);
CraftedEntry CraftedFolder(const std::string& name);

struct CraftedArchive {
  std::vector<CraftedEntry> entries;
  std::string password;
  std::function<void(kiln::qva::QvaTrailer&)> edit_trailer;

  // The archive's bytes laid out as the format says, edits applied.
  std::string Bytes() const;
};

// Raw deflate of `content`, as the packer stores it.
std::string Deflate(const std::string& content);
// `count` pseudo-random bytes (incompressible), the same for the same seed.
std::string RandomBytes(std::size_t count, std::uint32_t seed);

}  // namespace orvtest
