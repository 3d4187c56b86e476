#include "kiln/stream/pending_file_stream.h"

#include <atomic>
#include <utility>

#include "platform/fs/file_operations.h"

namespace kiln {
namespace {

using plat::HRESULT;

class PendingFileStream final : public plat::IStream {
 public:
  PendingFileStream(plat::ComPtr<plat::IStream> file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  HRESULT QueryInterface(plat::InterfaceId id, void** object) override {
    if (!object) return plat::E_POINTER;
    *object = nullptr;
    if (id != plat::InterfaceId::Unknown && id != plat::InterfaceId::Stream)
      return plat::E_NOINTERFACE;
    AddRef();
    *object = static_cast<plat::IStream*>(this);
    return plat::S_OK;
  }
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    return file_->Read(buffer, bytes, read);
  }
  HRESULT Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) override {
    return file_->Write(buffer, bytes, written);
  }
  HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override {
    return file_->Seek(distance, origin, position);
  }
  HRESULT SetSize(std::uint64_t size) override { return file_->SetSize(size); }
  HRESULT CopyTo(plat::IStream* target, std::uint64_t bytes, std::uint64_t* read,
                 std::uint64_t* written) override {
    return file_->CopyTo(target, bytes, read, written);
  }
  HRESULT Commit(std::uint32_t flags) override {
    if (!(flags & plat::STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE)) {
      const HRESULT flushed = file_->Commit(flags);
      if (plat::FAILED(flushed)) return flushed;
    }
    complete_ = true;
    return plat::S_OK;
  }
  HRESULT Revert() override { return file_->Revert(); }
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) override {
    return file_->LockRegion(offset, bytes, type);
  }
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) override {
    return file_->UnlockRegion(offset, bytes, type);
  }
  HRESULT Stat(plat::STATSTG* stat, std::uint32_t flags) override {
    return file_->Stat(stat, flags);
  }
  HRESULT Clone(plat::IStream** copy) override { return file_->Clone(copy); }

 private:
  // Closes the file first, then deletes it when it never became complete.
  ~PendingFileStream() override {
    file_.Reset();
    if (complete_) return;
    const plat::LastErrorKeeper keep;
    plat::fs::DeleteFile(path_);
  }

  std::atomic<std::uint32_t> references_{0};
  plat::ComPtr<plat::IStream> file_;
  const std::string path_;
  std::atomic<bool> complete_{false};
};

}  // namespace

plat::ComPtr<plat::IStream> CreatePendingFileStream(plat::ComPtr<plat::IStream> file,
                                                    std::string path) {
  return plat::ComPtr<plat::IStream>::Share(
      new PendingFileStream(std::move(file), std::move(path)));
}

}  // namespace kiln
