// The virtual machine's drive handler on a ring laid out as the kernel lays it out, in memory: what
// it takes from the ring, where its completions go, and how its drive answers in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/boundary/drive/placeholder_config.h"
#include "tests/vm/drive/tcmu_abi.h"
#include "tests/vm/drive/tcmu_ring.h"
#include "tests/vm/drive/vm_drive.h"

namespace fwu::vm {
namespace {

namespace abi = tcmu;

constexpr uint32_t kRingAt = 128;
constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kDataAt = 8192;
constexpr uint32_t kGap = 64;  // between two pieces of the data area

// A mailbox, its command ring and a data area, filled as the kernel fills them.
class FakeKernel {
 public:
  FakeKernel() : map_(16384, 0) {
    abi::Write<uint16_t>(At(abi::kMailboxVersionAt), abi::kMailboxVersion);
    abi::Write<uint16_t>(At(abi::kMailboxFlagsAt), abi::kCapOutOfOrder | abi::kCapReadLength);
    abi::Write<uint32_t>(At(abi::kRingOffsetAt), kRingAt);
    abi::Write<uint32_t>(At(abi::kRingSizeAt), kRingSize);
  }
  uint8_t* Map() { return map_.data(); }
  uint8_t* At(size_t offset) { return map_.data() + offset; }
  uint32_t Head() const { return head_; }
  uint32_t Tail() { return abi::Read<uint32_t>(At(abi::kTailAt)); }
  uint8_t* Entry(uint32_t ringOffset) { return At(kRingAt + ringOffset); }

  // Queues a command whose data lie in pieces of these lengths in the data area; returns its
  // ring offset.
  uint32_t Command(uint16_t id, std::vector<uint8_t> cdb, std::vector<size_t> pieces = {}) {
    const uint32_t at = head_;
    uint8_t* entry = Entry(at);
    const size_t cdbAt = abi::kCommandEntrySize + pieces.size() * abi::kVectorSize;
    const uint32_t length = static_cast<uint32_t>((cdbAt + cdb.size() + 7) & ~size_t{7});
    abi::Write<uint32_t>(entry + abi::kLengthAndOpAt, length | abi::kOpCommand);
    abi::Write<uint16_t>(entry + abi::kCommandIdAt, id);
    abi::Write<uint32_t>(entry + abi::kVectorCountAt, static_cast<uint32_t>(pieces.size()));
    abi::Write<uint64_t>(entry + abi::kCdbOffsetAt, kRingAt + at + cdbAt);
    for (size_t i = 0; i < pieces.size(); ++i) {
      abi::Write<uint64_t>(entry + abi::kVectorsAt + i * abi::kVectorSize, data_);
      abi::Write<uint64_t>(entry + abi::kVectorsAt + i * abi::kVectorSize + 8, pieces[i]);
      data_ += static_cast<uint32_t>(pieces[i]) + kGap;
    }
    std::memcpy(entry + cdbAt, cdb.data(), cdb.size());
    Advance(length);
    return at;
  }
  void Pad(uint32_t length) {
    abi::Write<uint32_t>(Entry(head_) + abi::kLengthAndOpAt, length | abi::kOpPad);
    Advance(length);
  }
  void Abort(std::vector<uint16_t> ids) {
    uint8_t* entry = Entry(head_);
    const uint32_t length = static_cast<uint32_t>((abi::kTaskIdsAt + 2 * ids.size() + 7) & ~7u);
    abi::Write<uint32_t>(entry + abi::kLengthAndOpAt, length | abi::kOpTaskManagement);
    entry[abi::kTaskTypeAt] = 1;  // ABORT TASK
    abi::Write<uint32_t>(entry + abi::kTaskCountAt, static_cast<uint32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
      abi::Write<uint16_t>(entry + abi::kTaskIdsAt + 2 * i, ids[i]);
    Advance(length);
  }

  uint16_t IdAt(uint32_t ringOffset) {
    return abi::Read<uint16_t>(Entry(ringOffset) + abi::kCommandIdAt);
  }
  uint8_t StatusAt(uint32_t ringOffset) { return Entry(ringOffset)[abi::kScsiStatusAt]; }

 private:
  void Advance(uint32_t length) {
    head_ = (head_ + length) % kRingSize;
    abi::Write<uint32_t>(At(abi::kHeadAt), head_);
  }
  std::vector<uint8_t> map_;
  uint32_t head_ = 0;
  uint32_t data_ = kDataAt;
};

boundary::PlaceholderConfig Config(const std::string& extra = "") {
  return *boundary::ParsePlaceholder("# fwu boundary drive\nrevision=1016\nhwcode=iq\n" + extra)
              .config;
}

const std::vector<uint8_t> kTestUnitReady{0x00, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kPreparePage{0x1D, 0, 0, 0, 8, 0};

TEST(VmDrive, AnswersInTheTailsSlotOutOfOrderPastPaddingAndEndsTheSilentOneWhenAborted) {
  FakeKernel kernel;
  TcmuRing ring;
  ASSERT_EQ(ring.Attach(kernel.Map()), "");
  // The power-on UNIT ATTENTION goes to the first command; the prepare page stays silent.
  VmDrive drive(Config("fault=SEND_DIAGNOSTIC:1:silent\n"), "/dev/null");
  const uint32_t first = kernel.Command(7, kTestUnitReady);
  kernel.Pad(64);
  const uint32_t silent = kernel.Command(8, kPreparePage, {8});
  const uint32_t third = kernel.Command(9, kTestUnitReady);
  drive.Take(ring, ring.Take(), 0);
  ASSERT_TRUE(drive.AnswerDue(ring, 10));
  // 7 and 9 answered, into the first slot and (past the padding) the silent command's slot.
  EXPECT_EQ(kernel.IdAt(first), 7);
  EXPECT_EQ(kernel.StatusAt(first), 0x02);  // UNIT ATTENTION, power-on
  EXPECT_EQ(kernel.IdAt(silent), 9);
  EXPECT_EQ(kernel.StatusAt(silent), 0x00);
  EXPECT_EQ(kernel.Tail(), third);
  EXPECT_EQ(drive.MsUntilNext(10), -1);

  kernel.Abort({8});
  drive.Take(ring, ring.Take(), 20);
  EXPECT_EQ(kernel.IdAt(third), 8);
  EXPECT_EQ(kernel.StatusAt(third), kScsiTaskAborted);
  EXPECT_EQ(kernel.Tail(), kernel.Head() - 40);  // the abort's own entry stays until the next
}

TEST(VmDrive, ReturnsDataAcrossPiecesAndSaysWhenItReturnedLess) {
  FakeKernel kernel;
  TcmuRing ring;
  ASSERT_EQ(ring.Attach(kernel.Map()), "");
  VmDrive drive(Config(), "/dev/null");
  const uint32_t whole = kernel.Command(1, {0x12, 0, 0, 0, 96, 0}, {50, 46});
  const uint32_t longer = kernel.Command(2, {0x12, 0, 0, 0, 200, 0}, {200});
  drive.Take(ring, ring.Take(), 0);
  ASSERT_TRUE(drive.AnswerDue(ring, 10));
  const auto text = [&](size_t at, size_t count) {
    return std::string(reinterpret_cast<char*>(kernel.At(at)), count);
  };
  EXPECT_EQ(text(kDataAt + 8, 28), "KORVATA DVD-ROM QK-M48061016");
  EXPECT_EQ(text(kDataAt + 50, kGap), std::string(kGap, '\0'));
  EXPECT_EQ(text(kDataAt + 50 + kGap, 6), "      ");  // bytes 50 to 55, blanks
  EXPECT_EQ(kernel.Entry(whole)[abi::kUserFlagsAt], 0);
  EXPECT_EQ(kernel.Entry(longer)[abi::kUserFlagsAt], abi::kUserFlagReadLength);
  EXPECT_EQ(abi::Read<uint32_t>(kernel.Entry(longer) + abi::kReadLengthAt), 96u);
}

TEST(VmDrive, AnswersInTurnOnceTheDrivesTimeHasPassed) {
  FakeKernel kernel;
  TcmuRing ring;
  ASSERT_EQ(ring.Attach(kernel.Map()), "");
  VmDrive drive(Config("times=all=100\n"), "/dev/null");
  kernel.Command(1, kTestUnitReady);
  kernel.Command(2, kTestUnitReady);
  drive.Take(ring, ring.Take(), 1000);
  EXPECT_FALSE(drive.AnswerDue(ring, 1099));
  EXPECT_EQ(drive.MsUntilNext(1099), 1);
  EXPECT_TRUE(drive.AnswerDue(ring, 1150));
  EXPECT_EQ(kernel.Tail(), 120u);  // one answered
  EXPECT_EQ(drive.MsUntilNext(1150), 50);
  EXPECT_TRUE(drive.AnswerDue(ring, 1200));
  EXPECT_EQ(kernel.Tail(), kernel.Head());
}

TEST(VmDrive, TakesTheDirectionFromTheOperationCode) {
  EXPECT_EQ(DirectionOf(0x1D, 8), sim::DataDirection::kOut);
  EXPECT_EQ(DirectionOf(0x55, 8), sim::DataDirection::kOut);
  EXPECT_EQ(DirectionOf(0x1C, 16), sim::DataDirection::kIn);
  EXPECT_EQ(DirectionOf(0x1D, 0), sim::DataDirection::kNone);
}

}  // namespace
}  // namespace fwu::vm
