/*
 * Holds one lazily made set of check buffers per thread and counts the nested scopes that keep it
 * alive. Buffers grow on demand and are reused, so references to them end with the outermost
 * scope.
 */
#include "carve/deep/check/thread_buffers.h"

#include <libdeflate.h>

namespace rozodo::carve {

namespace {

constexpr std::size_t kPieceBuffer = std::size_t{64} * 1024;

thread_local CheckBuffers* current = nullptr;
thread_local int scopes = 0;

}  // namespace

CheckBuffers::HeaderDecoder::HeaderDecoder() : ready(inflateInit2(&z, -MAX_WBITS) == Z_OK) {}

CheckBuffers::HeaderDecoder::~HeaderDecoder() {
  if (ready) inflateEnd(&z);
}

std::uint8_t* GrowingBuffer::Get(std::size_t bytes) {
  if (bytes > capacity_) {
    // The old bytes are not carried over, and a pointer from an earlier call dangles once the
    // buffer grows.
    data_.reset(new std::uint8_t[bytes]);
    capacity_ = bytes;
  }
  return data_.get();
}

void GrowingBuffer::Trim() {
  if (capacity_ > (std::size_t{4} << 20)) {
    data_.reset();
    capacity_ = 0;
  }
}

CheckBuffers::CheckBuffers()
    : piece(kPieceBuffer),
      feedIn(kPieceBuffer),
      feedOut(kPieceBuffer),
      decompressor(libdeflate_alloc_decompressor()),
      headers(std::make_unique<HeaderDecoder>()) {}

CheckBuffers::~CheckBuffers() { libdeflate_free_decompressor(decompressor); }

CheckBuffers& ThisThreadsCheckBuffers() {
  if (current == nullptr) current = new CheckBuffers();
  return *current;
}

CheckBuffersScope::CheckBuffersScope() : outermost_(scopes++ == 0) {}

CheckBuffersScope::~CheckBuffersScope() {
  --scopes;
  // An inner scope only lowers the count, as its caller may still be using the buffers.
  if (outermost_) {
    delete current;
    current = nullptr;
  }
}

}  // namespace rozodo::carve
