#include "kiln/stream/path_stream.h"

#include "kiln/stream/file_handle_stream.h"
#include "platform/fs/named_streams.h"

namespace kiln {
namespace {

bool WrapHandle(plat::fs::FileHandle handle, plat::IStream** stream) {
  if (handle == plat::fs::INVALID_HANDLE_VALUE) return false;
  return CreateHandleStream(handle, stream);
}

}  // namespace

bool OpenPathStream(const std::string& path, const std::string& stream_name,
                    plat::fs::Share share, std::uint32_t flags, plat::IStream** stream) {
  *stream = nullptr;
  if (!stream_name.empty()) return plat::fs::OpenNamedStream(path, stream_name, stream);
  return WrapHandle(plat::fs::CreateFile(path, plat::fs::Access::Read, share, nullptr,
                                         plat::fs::Disposition::OpenExisting, flags),
                    stream);
}

bool CreatePathStream(const std::string& path, const std::string& stream_name,
                      plat::fs::Access access, plat::fs::Share share,
                      const plat::security::SecurityAttributes* security, plat::IStream** stream) {
  *stream = nullptr;
  if (!stream_name.empty()) return plat::fs::CreateNamedStream(path, stream_name, stream);
  return WrapHandle(plat::fs::CreateFile(path, access, share, security,
                                         plat::fs::Disposition::CreateAlways),
                    stream);
}

}  // namespace kiln
