#pragma once
// The stream interface the pipelines, the disc image and the formats share:
// a reference-counted byte stream with the operations and result codes of a
// COM IStream. Objects start with the reference their creator hands out;
// the last Release destroys them.

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/filetime.h"

namespace plat {

enum class InterfaceId { Unknown, SequentialStream, Stream };

inline constexpr std::uint32_t STREAM_SEEK_SET = 0;
inline constexpr std::uint32_t STREAM_SEEK_CUR = 1;
inline constexpr std::uint32_t STREAM_SEEK_END = 2;
inline constexpr std::uint32_t STGTY_STREAM = 2;
inline constexpr std::uint32_t STATFLAG_DEFAULT = 0;
inline constexpr std::uint32_t STATFLAG_NONAME = 1;
// Commit flag: the data need only reach the system's cache, not the disk.
inline constexpr std::uint32_t STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;

// What Stat reports; the name is never filled in (no stream here has one).
struct STATSTG {
  std::uint32_t type = 0;
  std::uint64_t cbSize = 0;
  FILETIME mtime = 0;
  FILETIME ctime = 0;
  FILETIME atime = 0;
  std::uint32_t grfMode = 0;
  std::uint32_t grfLocksSupported = 0;
  std::uint32_t grfStateBits = 0;
};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(InterfaceId id, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class ISequentialStream : public IUnknown {
 public:
  virtual HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) = 0;
  virtual HRESULT Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) = 0;
};

class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* target, std::uint64_t bytes, std::uint64_t* read,
                         std::uint64_t* written) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) = 0;
  virtual HRESULT Stat(STATSTG* stat, std::uint32_t flags) = 0;
  virtual HRESULT Clone(IStream** copy) = 0;
};

// Holds one reference to a COM-style object and releases it when done.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* object) {
    ComPtr p;
    p.object_ = object;
    return p;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* object) {
    if (object) object->AddRef();
    return Adopt(object);
  }
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For out-parameters: releases the current object, then gives its slot.
  T** Receive() {
    Reset();
    return &object_;
  }
  T* Detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

}  // namespace plat
