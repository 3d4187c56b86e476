#pragma once
// StreamObject: the IUnknown part every IStream implementation shares. It
// keeps an atomic reference count, deletes the object on the last Release,
// and answers QueryInterface for IUnknown and IStream only (a caller asking
// for ISequentialStream gets E_NOINTERFACE, as the program's streams always
// have). Derived classes implement the stream operations.

#include <atomic>
#include <cstdint>

#include "platform/base/stream.h"

namespace plat {

class StreamObject : public IStream {
 public:
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    if (!object) return E_POINTER;
    if (id != InterfaceId::Unknown && id != InterfaceId::Stream) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit StreamObject(std::uint32_t references) : references_(references) {}
  ~StreamObject() override = default;

 private:
  std::atomic<std::uint32_t> references_;
};

}  // namespace plat
