#include "kiln/stream/file_streams.h"

#include "kiln/stream/file_handle_stream.h"
#include "platform/fs/named_streams.h"

namespace kiln {

plat::fs::FileHandle OpenSourceFile(const std::string& path, std::uint32_t flags) {
  using plat::fs::Access;
  using plat::fs::Disposition;
  using plat::fs::Share;
  const plat::fs::FileHandle file = plat::fs::CreateFile(path, Access::Read, Share::Read, nullptr,
                                                         Disposition::OpenExisting, flags);
  if (file != plat::fs::INVALID_HANDLE_VALUE) return file;
  return plat::fs::CreateFile(path, Access::Read, Share::ReadWrite, nullptr,
                              Disposition::OpenExisting, flags);
}

plat::ComPtr<plat::IStream> OpenFileStream(const std::string& path, plat::fs::Access access,
                                           plat::fs::Share share, std::uint32_t flags) {
  const plat::fs::FileHandle file = plat::fs::CreateFile(
      path, access, share, nullptr, plat::fs::Disposition::OpenExisting, flags);
  return HandleStream(file);
}

plat::ComPtr<plat::IStream> OpenStreamToWrite(const std::string& path, const std::string& name,
                                              plat::fs::Access access) {
  if (name.empty()) return OpenFileStream(path, access, plat::fs::Share::None);
  plat::IStream* stream = nullptr;
  plat::fs::CreateNamedStream(path, name, &stream);
  return plat::ComPtr<plat::IStream>::Adopt(stream);
}

}  // namespace kiln
