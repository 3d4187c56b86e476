/*
 * Keeps a file's named streams as extended attributes: AttributeOf turns a stream name into an
 * attribute name, and StreamNameOf turns a listed attribute back into ":name:$DATA". Read, Open,
 * Create and Delete each check the name through AttributeOf before any file is touched, so a bad
 * name fails with ERROR_INVALID_NAME alone. Errors from the attribute calls become last errors
 * through FailReadingAttribute, or through internal::FailStoringAttribute when storing. Open and
 * Create return an internal::AttributeStream built from the path, the attribute name and its
 * value.
 */
#include "platform/fs/named_streams.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <string_view>

#include "platform/base/system_path.h"
#include "platform/fs/internal/attribute_stream.h"
#include "platform/fs/internal/posix.h"

namespace plat::fs {
namespace {

using internal::Fail;
using internal::FileRef;

constexpr std::string_view kDataSuffix = ":$DATA";
constexpr std::string_view kReservedName = "orvandel.";
constexpr std::size_t kMaxAttributeName = 255;  // XATTR_NAME_MAX

// "user.name" for ":name:$DATA" or ":name"; false (123) for anything else.
bool AttributeOf(const std::string& stream_name, std::string& attribute) {
  std::string_view name = stream_name;
  if (name.size() < 2 || name[0] != ':') return Fail(ERROR_INVALID_NAME);
  name.remove_prefix(1);
  // Only one suffix is stripped; ":$DATA" leaves an empty name, which fails below.
  if (name.ends_with(kDataSuffix)) name.remove_suffix(kDataSuffix.size());
  attribute = internal::kStreamAttributePrefix;
  // The attribute is built before the checks so that kMaxAttributeName limits its whole length,
  // prefix included. On failure it is left filled in.
  attribute += name;
  if (name.empty() || name.find('\0') != std::string_view::npos ||
      name.starts_with(kReservedName) || attribute.size() > kMaxAttributeName)
    return Fail(ERROR_INVALID_NAME);
  return true;
}

std::string StreamNameOf(const std::string& attribute) {
  std::string name(1, ':');
  // Takes everything after the prefix, so the attribute must start with it; with the mapping the
  // header gives, "user.foo" becomes ":foo:$DATA".
  name.append(attribute, std::strlen(internal::kStreamAttributePrefix));
  name.append(kDataSuffix);
  return name;
}

// The attribute calls' errno as a stream caller expects it: a missing
// stream is a missing file, a file system without attributes says so.
bool FailReadingAttribute() {
  const int error = errno;
  if (error == ENODATA) return SetLastErrorWithErrno(ERROR_FILE_NOT_FOUND, error), false;
  if (error == ENOTSUP) return SetLastErrorWithErrno(ERROR_EA_NOT_SUPPORTED, error), false;
  return Fail();
}

bool AppendNamedStreams(const FileRef& file, std::vector<StreamInfo>& streams) {
  std::vector<std::string> attributes;
  // Entries are appended to streams, and on a failure those already pushed stay there.
  if (!internal::ListAttributes(file, attributes)) return false;
  for (const std::string& attribute : attributes) {
    if (!internal::IsStreamAttribute(attribute)) continue;
    // A null buffer asks only for the value's size.
    const ssize_t size = internal::GetAttribute(file, attribute.c_str(), nullptr, 0);
    if (size < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return Fail();
    }
    streams.push_back({StreamNameOf(attribute), static_cast<std::uint64_t>(size)});
  }
  return true;
}

}  // namespace

bool ListStreams(const std::string& path, std::vector<StreamInfo>& streams) {
  const SystemPath system_path(path);
  struct stat st {};
  if (!system_path || stat(system_path.get(), &st) != 0) return Fail();
  // A special file has no content, and a list without its main stream
  // would make an empty backup of it.
  if (internal::IsSpecialFile(st.st_mode)) return Fail(ERROR_CANT_ACCESS_FILE);
  // Only a regular file gets the main stream entry; a folder lists its named streams alone.
  if (S_ISREG(st.st_mode)) streams.push_back({"", static_cast<std::uint64_t>(st.st_size)});
  return AppendNamedStreams(FileRef::Of(path), streams);
}

bool ListNamedStreams(FileHandle handle, std::vector<StreamInfo>& streams) {
  return AppendNamedStreams(FileRef::Of(handle), streams);
}

bool ReadNamedStream(const std::string& path, const std::string& stream_name, std::string& value) {
  std::string attribute;
  if (!AttributeOf(stream_name, attribute)) return false;
  return internal::ReadAttribute(FileRef::Of(path), attribute.c_str(), value) ||
         FailReadingAttribute();
}

bool OpenNamedStream(const std::string& path, const std::string& stream_name, IStream** stream) {
  if (!stream) return Fail(ERROR_INVALID_PARAMETER);
  *stream = nullptr;
  std::string attribute, value;
  if (!AttributeOf(stream_name, attribute) || !ReadNamedStream(path, stream_name, value))
    return false;
  *stream = new internal::AttributeStream(path, std::move(attribute), std::move(value), false);
  return true;
}

bool CreateNamedStream(const std::string& path, const std::string& stream_name, IStream** stream) {
  if (!stream) return Fail(ERROR_INVALID_PARAMETER);
  *stream = nullptr;
  std::string attribute;
  if (!AttributeOf(stream_name, attribute)) return false;
  // ENOENT means the file itself is missing and goes through Fail(); any other error is a storage
  // error.
  if (internal::SetAttribute(FileRef::Of(path), attribute.c_str(), "", 0) != 0)
    return errno == ENOENT ? Fail() : internal::FailStoringAttribute();
  *stream = new internal::AttributeStream(path, std::move(attribute), {}, true);
  return true;
}

bool DeleteNamedStream(const std::string& path, const std::string& stream_name) {
  std::string attribute;
  if (!AttributeOf(stream_name, attribute)) return false;
  // A missing stream gives ENODATA, which is reported as ERROR_FILE_NOT_FOUND.
  return internal::RemoveAttribute(FileRef::Of(path), attribute.c_str()) == 0 ||
         FailReadingAttribute();
}

}  // namespace plat::fs
