// What the fuzz targets share: a reader that takes a fuzz input apart from its front, and the
// check that ends the run with a message when a promise of the code is broken.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fwu::fuzz {

// Every read succeeds: past the end of the input it yields zeros and empty runs, so that any
// input is a valid one and a short input means "the rest as usual".
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ >= size_; }
  size_t Left() const { return size_ - std::min(offset_, size_); }

  uint8_t Byte() { return Empty() ? 0 : data_[offset_++]; }
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  uint32_t Dword() {
    const uint16_t low = Word();
    return static_cast<uint32_t>(low | (uint32_t{Word()} << 16));
  }
  // Up to `count` bytes, fewer at the end of the input.
  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, Left());
    std::vector<uint8_t> bytes(data_ + offset_, data_ + offset_ + count);
    offset_ += count;
    return bytes;
  }
  // A length byte (taken modulo max + 1), then that many bytes.
  std::vector<uint8_t> CountedBytes(size_t max) { return Bytes(Byte() % (max + 1)); }
  std::string CountedText(size_t max) {
    const std::vector<uint8_t> bytes = CountedBytes(max);
    return std::string(bytes.begin(), bytes.end());
  }
  // Everything that is left, as text.
  std::string Rest() {
    const std::vector<uint8_t> bytes = Bytes(Left());
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// A broken promise: the message, then abort(), which libFuzzer reports with the input and stack.
[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
  std::abort();
}

}  // namespace fwu::fuzz

#define FUZZ_CHECK(condition, what) \
  ((condition) ? static_cast<void>(0) : ::fwu::fuzz::Fail(__FILE__, __LINE__, what))
