// The user-space ABI of the kernel's target_core_user (mailbox version 2), as byte offsets of its
// documented layout: the kernel's own header does not compile as C++ (it converts an
// integer to an enumeration implicitly, and its iovec clashes with the C library's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fwu::vm::tcmu {

inline constexpr uint16_t kMailboxVersion = 2;
inline constexpr uint16_t kCapOutOfOrder = 1 << 0;  // completions in any order, by command id
inline constexpr uint16_t kCapReadLength = 1 << 1;  // a completion may say how much it returned

// The mailbox, at the start of the map; the tail, which the handler writes, on its own line.
inline constexpr size_t kMailboxVersionAt = 0;  // 16 bits
inline constexpr size_t kMailboxFlagsAt = 2;    // 16 bits
inline constexpr size_t kRingOffsetAt = 4;      // 32 bits, from the start of the map
inline constexpr size_t kRingSizeAt = 8;        // 32 bits
inline constexpr size_t kHeadAt = 12;           // 32 bits, written by the kernel
inline constexpr size_t kTailAt = 64;           // 32 bits, written by the handler

// Every ring entry: length (a multiple of 8) and operation in one word, the command's id, flags.
inline constexpr size_t kLengthAndOpAt = 0;  // 32 bits
inline constexpr size_t kCommandIdAt = 4;    // 16 bits
inline constexpr size_t kUserFlagsAt = 7;    // 8 bits
inline constexpr uint32_t kOpMask = 0x7;
inline constexpr uint32_t kOpPad = 0;
inline constexpr uint32_t kOpCommand = 1;
inline constexpr uint32_t kOpTaskManagement = 2;

// A command as the kernel queues it (its fields past the header are naturally aligned): its data
// vectors (offset from the start of the map, length; 64 bits each) from kVectorsAt.
inline constexpr size_t kVectorCountAt = 8;  // 32 bits
inline constexpr size_t kCdbOffsetAt = 24;   // 64 bits, from the start of the map
inline constexpr size_t kVectorsAt = 48;
inline constexpr size_t kVectorSize = 16;

// The same entry as the handler completes it. The kernel makes every command entry at least as
// long as the larger of the two forms (its data vectors and CDB follow that size), so that the
// response never runs into the next entry.
inline constexpr size_t kCommandEntrySize = 112;
inline constexpr size_t kScsiStatusAt = 8;   // 8 bits
inline constexpr size_t kReadLengthAt = 12;  // 32 bits, with kUserFlagReadLength
inline constexpr size_t kSenseAt = 16;
inline constexpr size_t kSenseBufferSize = 96;
inline constexpr uint8_t kUserFlagReadLength = 0x2;

// A task management request: its type, then the ids (16 bits each) of the commands it aborts.
inline constexpr size_t kTaskTypeAt = 8;    // 8 bits
inline constexpr size_t kTaskCountAt = 12;  // 32 bits
inline constexpr size_t kTaskIdsAt = 32;

template <typename T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void Write(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace fwu::vm::tcmu
