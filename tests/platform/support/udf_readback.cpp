/*
 * Test support for UDF images. A read-only stream serves bytes held in memory as image input, and
 * SaveImage finishes an image and writes it to disk, skipping all-zero chunks. ReadWithUdfread
 * walks a saved image with libudfread into a map keyed by path, and Run, SevenZipList and UdfInfo
 * run outside tools and parse their text output. IdentifierCharacteristics and EntryPermissions
 * search the saved image's raw bytes for single fields that the tools do not show.
 */
#include "udf_readback.h"

#include <udfread/udfread.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/base/read_only_stream.h"
#include "platform/base/stream_position.h"

namespace orvtest::udf {
namespace {

using plat::HRESULT;

// The stream owns its bytes, and one read position is shared by Read and Seek. Stat reports the
// size and gives all three times the same value.
class BytesStream final : public plat::ReadOnlyStream {
 public:
  BytesStream(std::string bytes, plat::FILETIME modified)
      : bytes_(std::move(bytes)), modified_(modified) {}

  HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    // A read at or past the end copies nothing and still succeeds. With 10 bytes at position 8, a
    // request for 5 copies 2 and leaves the position at 10.
    const std::uint64_t have = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, have));
    if (count) bytes_.copy(static_cast<char*>(buffer), count, position_);
    position_ += count;
    if (read) *read = count;
    return plat::S_OK;
  }
  HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override {
    // SeekTarget works out the new position from the origin and the size; a target it rejects
    // gives E_INVALIDARG.
    if (!plat::SeekTarget(distance, origin, position_, bytes_.size(), &position_)) return plat::E_INVALIDARG;
    if (position) *position = position_;
    return plat::S_OK;
  }
  HRESULT Stat(plat::STATSTG* stat, std::uint32_t) override {
    *stat = plat::STATSTG{};
    stat->cbSize = bytes_.size();
    stat->mtime = stat->atime = stat->ctime = modified_;
    return plat::S_OK;
  }

 private:
  std::string bytes_;
  plat::FILETIME modified_;
  std::uint64_t position_ = 0;
};

// Only the first `bytes` entries count, because the last read may fill only part of the buffer.
bool AllZero(const std::vector<char>& buffer, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    if (buffer[i]) return false;
  return true;
}

// Keys are full paths that start at "/" (the root is passed as ""), and each folder's children are
// added recursively.
void Walk(udfread* volume, const std::string& path, bool with_contents,
          std::map<std::string, Entry>* out) {
  UDFDIR* dir = udfread_opendir(volume, path.empty() ? "/" : path.c_str());
  if (!dir) return;
  udfread_dirent entry{};
  std::vector<std::pair<std::string, bool>> children;
  while (udfread_readdir(dir, &entry)) {
    const std::string name = entry.d_name;
    // Skipping these entries keeps the walk from looping back into the same or a parent folder.
    if (name == "." || name == "..") continue;
    children.emplace_back(name, entry.d_type == UDF_DT_DIR);
  }
  // All names are collected before the folder is closed, so recursion starts only after the close
  // and at most one folder handle is open at a time.
  udfread_closedir(dir);
  for (const auto& [name, is_dir] : children) {
    const std::string child = path + "/" + name;
    // The entry is made before the file is opened, so a file that cannot be opened keeps its entry
    // with default size and content.
    Entry& e = (*out)[child];
    e.directory = is_dir;
    if (is_dir) {
      Walk(volume, child, with_contents, out);
      continue;
    }
    UDFFILE* file = udfread_file_open(volume, child.c_str());
    if (!file) continue;
    e.size = static_cast<std::uint64_t>(udfread_file_size(file));
    if (with_contents) {
      std::vector<char> buffer(1 << 16);
      // Reads in 64 KiB chunks until libudfread returns 0 or an error.
      for (ssize_t got; (got = udfread_file_read(file, buffer.data(), buffer.size())) > 0;)
        e.content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    udfread_file_close(file);
  }
}

}  // namespace

plat::ComPtr<plat::IStream> MemoryStream(std::string bytes, plat::FILETIME modified) {
  return plat::ComPtr<plat::IStream>::Adopt(new BytesStream(std::move(bytes), modified));
}

// Returns the image's total block count, or -1 when finishing, reading or writing fails.
std::int32_t SaveImage(plat::imaging::UdfImage& image, const std::string& path) {
  plat::imaging::FinishedImage result;
  if (plat::FAILED(image.Finish(&result))) return -1;
  const std::int32_t blocks = result.TotalBlocks();
  const plat::ComPtr<plat::IStream> stream = result.Stream();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(1 << 20);
  std::uint64_t written = 0;
  for (;;) {
    std::uint32_t got = 0;
    if (plat::FAILED(stream->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got)))
      return -1;
    if (got == 0) break;
    // A chunk of all zeros is not written out. Instead one zero goes at its last byte, so the file
    // still grows to full length and the gap can stay a hole. For a 1 MiB zero chunk at offset 0,
    // the only write is at byte 1048575.
    if (AllZero(buffer, got)) {
      out.seekp(static_cast<std::streamoff>(written + got - 1));
      out.put(0);
    } else {
      out.seekp(static_cast<std::streamoff>(written));
      out.write(buffer.data(), got);
    }
    written += got;
  }
  // The stream state is checked only once, at the end; any failed write before it has already set
  // the stream's error flags.
  return out ? blocks : -1;
}

std::map<std::string, Entry> ReadWithUdfread(const std::string& image, bool with_contents) {
  std::map<std::string, Entry> tree;
  udfread* volume = udfread_init();
  // A failed open leaves the map empty, and the volume is closed on both paths.
  if (udfread_open(volume, image.c_str()) >= 0) Walk(volume, "", with_contents, &tree);
  udfread_close(volume);
  return tree;
}

CommandResult Run(const std::string& command) {
  CommandResult result;
  // stderr is merged into the output. When no pipe could be opened, the result is returned as
  // default-constructed.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, got);
  const int status = pclose(pipe);
  // -1 when the command did not exit normally.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string SevenZip() {
  // Asks the shell which of the two names is on PATH; the first one found wins, and an empty
  // string means neither is there.
  for (const char* name : {"7z", "7zz"})
    if (Run(std::string("command -v ") + name).status == 0) return name;
  return "";
}

std::map<std::string, std::map<std::string, std::string>> SevenZipList(const std::string& image) {
  std::map<std::string, std::map<std::string, std::string>> items;
  // TZ=UTC makes the listed times come out the same on every machine.
  std::istringstream lines(Run("TZ=UTC " + SevenZip() + " l -slt '" + image + "'").output);
  std::map<std::string, std::string> current;
  bool listing = false;
  // Saves the collected block under its Path and starts a new one; a block without a Path is
  // dropped.
  auto flush = [&] {
    if (current.count("Path")) items[current["Path"]] = current;
    current.clear();
  };
  for (std::string line; std::getline(lines, line);) {
    // Everything before the dashed line is header text and is skipped.
    if (line == "----------") {
      listing = true;
      continue;
    }
    if (!listing) continue;
    if (line.empty()) {
      flush();
      continue;
    }
    const std::size_t eq = line.find(" = ");
    // Split at the first " = ", so a value that itself contains " = " stays whole.
    if (eq != std::string::npos) current[line.substr(0, eq)] = line.substr(eq + 3);
  }
  // The final block may not end with a blank line, so it is saved here.
  flush();
  return items;
}

std::map<std::string, std::string> UdfInfo(const std::string& image, std::string* warnings) {
  std::map<std::string, std::string> values;
  std::istringstream lines(Run("udfinfo '" + image + "'").output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    // A line counts as a value only when no space comes before its '='. A line with no space at
    // all passes too, since find gives npos. "warning: a = b" has a space before '=' and goes to
    // the warnings.
    if (eq != std::string::npos && line.find(' ') > eq)
      values[line.substr(0, eq)] = line.substr(eq + 1);
    else if (warnings)
      *warnings += line + "\n";
  }
  return values;
}

}  // namespace orvtest::udf

namespace orvtest::udf {

namespace {

// Reads the whole image into memory; a file that cannot be opened gives an empty string.
std::string ImageBytes(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a little-endian value from `width` bytes, so 0x34 followed by 0x12 gives 0x1234. Nothing
// is bounds-checked, so callers must keep at + width within the string.
std::uint32_t Le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Where the identifier descriptor naming `name` starts, or npos.
std::size_t FindIdentifier(const std::string& bytes, const std::string& name) {
  // The searched bytes are the name with one marker byte in front, and the length checked at
  // offset 19 counts that byte too, so "a.txt" needs 6.
  const std::string wanted = "\x08" + name;
  // Identifier descriptors start on 4-byte boundaries of their folder's data.
  for (std::size_t at = 0; at + 38 + wanted.size() <= bytes.size(); at += 4) {
    // The cheap checks of the 2-byte tag and the length byte come before the string compare. The
    // first match in the image is returned, so a name that appears in several folders gives the
    // earliest one.
    if (Le(bytes, at, 2) != 257 || Le(bytes, at + 19, 1) != wanted.size()) continue;
    if (bytes.compare(at + 38, wanted.size(), wanted) == 0) return at;
  }
  return std::string::npos;
}

}  // namespace

int IdentifierCharacteristics(const std::string& image, const std::string& name) {
  const std::string bytes = ImageBytes(image);
  const std::size_t at = FindIdentifier(bytes, name);
  // One byte at offset 18 of the matched descriptor, or -1 when the name is not found.
  return at == std::string::npos ? -1 : static_cast<int>(Le(bytes, at + 18, 1));
}

int EntryPermissions(const std::string& image, const std::string& name) {
  const std::string bytes = ImageBytes(image);
  const std::size_t at = FindIdentifier(bytes, name);
  if (at == std::string::npos) return -1;
  const std::uint32_t entry_block = Le(bytes, at + 24, 4);  // the ICB's logical block
  // Only whole 2048-byte blocks are scanned, from the start of the image, so a partial block at
  // the end is ignored.
  for (std::size_t block = 0; (block + 1) * 2048 <= bytes.size(); ++block) {
    const std::size_t start = block * 2048;
    const std::uint32_t tag = Le(bytes, start, 2);
    // A block is matched by the number stored at its offset 12, not by its own index in the image.
    // The first block with one of the two tags and that number returns its 4-byte value at offset
    // 44.
    if ((tag == 261 || tag == 266) && Le(bytes, start + 12, 4) == entry_block)
      return static_cast<int>(Le(bytes, start + 44, 4));
  }
  // -1 when no block matches.
  return -1;
}

}  // namespace orvtest::udf
