#pragma once
// The buffers a thread's checks reuse from member to member: input and output of a whole-member
// inflate (grown when a member needs more, never cleared: every byte is written before it is
// read, so no member pays for zeroing its size), the pieces read for a CRC-32 or a streamed
// inflate, the decompressors. They hang off a thread-local plain pointer, not thread-local
// objects: MinGW's threads run thread-local destructors after part of the thread is torn down,
// which crashes now and then. A thread that checks holds a CheckBuffersScope while it does; the
// outermost scope on a thread frees its buffers.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/byte_buffer.h"

struct libdeflate_decompressor;

namespace rozodo::carve {

// Memory of `bytes` bytes or more, its content undefined; given back when a large member took
// more than a few MiB.
class GrowingBuffer {
 public:
  std::uint8_t* Get(std::size_t bytes);
  void Trim();

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

struct CheckBuffers {
  CheckBuffers();
  ~CheckBuffers();
  CheckBuffers(const CheckBuffers&) = delete;
  CheckBuffers& operator=(const CheckBuffers&) = delete;

  GrowingBuffer input;
  GrowingBuffer output;
  core::ByteBuffer piece;   // a piece of a member read for its CRC-32
  core::ByteBuffer feedIn;  // a streamed inflate's input and output
  core::ByteBuffer feedOut;
  libdeflate_decompressor* decompressor = nullptr;
  // A raw inflate that decodes one block's header.
  struct HeaderDecoder {
    HeaderDecoder();
    ~HeaderDecoder();
    HeaderDecoder(const HeaderDecoder&) = delete;
    HeaderDecoder& operator=(const HeaderDecoder&) = delete;
    z_stream z{};
    bool ready = false;
  };
  std::unique_ptr<HeaderDecoder> headers;
};

// The calling thread's buffers, made when it has none.
CheckBuffers& ThisThreadsCheckBuffers();

class CheckBuffersScope {
 public:
  CheckBuffersScope();
  ~CheckBuffersScope();
  CheckBuffersScope(const CheckBuffersScope&) = delete;
  CheckBuffersScope& operator=(const CheckBuffersScope&) = delete;

 private:
  bool outermost_;
};

}  // namespace rozodo::carve
