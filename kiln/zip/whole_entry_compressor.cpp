#include "kiln/zip/whole_entry_compressor.h"

#include <libdeflate.h>

#include <cstring>
#include <new>

namespace kiln::zip::pack {

namespace {

constexpr int kLevel = 6;

}  // namespace

struct WholeEntryCompressor::Compressor {
  libdeflate_compressor* handle = libdeflate_alloc_compressor(kLevel);
  Compressor() {
    if (!handle) throw std::bad_alloc();
  }
  ~Compressor() { libdeflate_free_compressor(handle); }
};

WholeEntryCompressor::WholeEntryCompressor(std::size_t capacity) : capacity_(capacity) {}

WholeEntryCompressor::~WholeEntryCompressor() = default;

bool WholeEntryCompressor::Append(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return true;  // the item that ends a file carries no buffer
  if (length > capacity_ - staged_) return false;
  if (!input_) input_.reset(new std::uint8_t[capacity_]);
  std::memcpy(input_.get() + staged_, data, length);
  staged_ += length;
  return true;
}

std::span<const std::uint8_t> WholeEntryCompressor::Compress() {
  if (!compressor_) {
    compressor_ = std::make_unique<Compressor>();
    output_capacity_ = libdeflate_deflate_compress_bound(compressor_->handle, capacity_);
    output_.reset(new std::uint8_t[output_capacity_]);
  }
  // The bound covers any input of the capacity, so this cannot run short.
  const std::size_t produced = libdeflate_deflate_compress(compressor_->handle, input_.get(),
                                                           staged_, output_.get(), output_capacity_);
  return {output_.get(), produced};
}

}  // namespace kiln::zip::pack
