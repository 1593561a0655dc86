// The update worker against the simulated drive, on virtual time.
#include "firmware/firmware_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive_access.h"
#include "firmware/firmware_bank.h"
#include "hosts/sim/sim_firmware_update.h"
#include "hosts/sim/sim_machine.h"

namespace fwu {
namespace {

using sim::CommandRecord;
using sim::DriveFault;
using sim::SimOs;

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOpStartStopUnit = 0x1B;
constexpr uint8_t kOpSendDiagnostic = 0x1D;
constexpr uint8_t kOpPreventAllow = 0x1E;

const Bytes kControlCdb = {0x1D, 0x00, 0x00, 0x00, 0x08, 0x00};
const Bytes kDataCdb = {0x1D, 0x00, 0x00, 0x80, 0x08, 0x00};

// The pages of a complete update, as the drive must receive them (the first 8 bytes).
const std::vector<Bytes> kPageHeaders = {
    {0x88, 0x00, 0x00, 0x04, 0x00, 0xF0, 0x00, 0x00},  // first prepare page
    {0x88, 0x00, 0x00, 0x04, 0x00, 0xF0, 0xFF, 0x00},  // second prepare page
    {0x88, 0x00, 0x80, 0x04, 0x00, 0xC0, 0x01, 0x00},  // chunk 1
    {0x88, 0x00, 0x80, 0x04, 0x00, 0xC0, 0x02, 0x00},
    {0x88, 0x00, 0x80, 0x04, 0x00, 0xC0, 0x03, 0x00},
    {0x88, 0x00, 0x80, 0x04, 0x00, 0xC0, 0x04, 0x00},  // chunk 4
    {0x88, 0x00, 0x00, 0x04, 0x00, 0xC0, 0x00, 0x00},  // closing page
};

// Time a command may take in the simulated stack: far below every wait of the sequence.
constexpr uint64_t kCommandSlackMs = 50;

// A simulated PC with one supported drive, its firmware update model, and the program's
// DriveAccess over it, scanned, with the transport of the system's family.
class UpdateWorker : public ::testing::TestWithParam<SimOs> {
 protected:
  UpdateWorker() : update(sim::SimFirmwareUpdate::EmbeddedBanks()) {
    sim::SimMachineOptions options;
    options.os = GetParam();
    machine = std::make_unique<sim::SimMachine>(options);
    access = std::make_unique<DriveAccess>(machine->System(), machine->Storage(), machine->Aspi());
    access->SetUsePassThrough(!sim::IsNineXFamily(options.os));
    update.Install(Drive());
    firmwareBank = 0;
  }
  ~UpdateWorker() override { firmwareBank = 0; }

  void SetUp() override {
    ASSERT_EQ(access->ScanDevices(), 1);
    Drive().ClearLog();
    params = {0, access.get(), &machine->System()};
  }

  sim::SimDrive& Drive() { return machine->Drive(0); }
  uint64_t Now() { return machine->Scheduler().Now(); }

  // Commands the drive answered with GOOD (the transports repeat some commands on their own).
  std::vector<CommandRecord> Accepted() {
    std::vector<CommandRecord> accepted;
    for (const CommandRecord& record : Drive().Log())
      if (record.status == sim::kScsiGood) accepted.push_back(record);
    return accepted;
  }
  std::vector<CommandRecord> Pages() {
    std::vector<CommandRecord> pages;
    for (const CommandRecord& record : Drive().Log())
      if (record.cdb.at(0) == kOpSendDiagnostic) pages.push_back(record);
    return pages;
  }
  static Bytes Header(const CommandRecord& page) {
    return Bytes(page.dataOut.begin(),
                 page.dataOut.begin() + std::min<size_t>(8, page.dataOut.size()));
  }
  static DriveFault Fail(uint8_t opcode, int skip = 0) {
    DriveFault fault;
    fault.opcode = opcode;
    fault.senseKey = sim::kSenseHardwareError;
    fault.asc = 0x44;
    fault.skip = skip;
    return fault;
  }

  std::unique_ptr<sim::SimMachine> machine;
  std::unique_ptr<DriveAccess> access;
  sim::SimFirmwareUpdate update;
  UpdateWorkerParams params;
};

TEST_P(UpdateWorker, WritesEachBankWithThePagesAndWaitsOfTheSequence) {
  const char* const versions[] = {"1018", "1718", "1018", "1718"};
  for (int bank = 0; bank < kBankCount; ++bank) {
    SCOPED_TRACE(bank);
    Drive().ClearLog();
    Drive().MutableIdentity().revision = "1016";
    firmwareBank = bank;
    const uint64_t start = Now();
    ASSERT_EQ(RunFirmwareUpdate(&params), 0u);
    const uint64_t end = Now();

    const std::vector<CommandRecord> log = Accepted();
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0].cdb, (Bytes{kOpPreventAllow, 0, 0, 0, 0x00, 0}));
    EXPECT_EQ(log[1].cdb, (Bytes{kOpStartStopUnit, 0, 0, 0, 0x02, 0}));
    const RebuiltBank rebuilt = RebuildBank(bank);
    ASSERT_TRUE(rebuilt.Ok());
    for (size_t p = 0; p < kPageHeaders.size(); ++p) {
      SCOPED_TRACE(p);
      const CommandRecord& page = log[2 + p];
      const bool data = p >= 2 && p <= 5;
      EXPECT_EQ(page.cdb, data ? kDataCdb : kControlCdb);
      ASSERT_EQ(page.dataOut.size(), data ? 32776u : 8u);
      EXPECT_EQ(Header(page), kPageHeaders[p]);
      if (data) {
        const auto chunk = rebuilt.Bank().subspan((p - 2) * 32768, 32768);
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), page.dataOut.begin() + 8));
      }
    }
    // Waits: 122 s before the first page, 3 s, 0.5 s, none between the data pages, 2 s at the end.
    const auto gapAtLeast = [&](size_t before, uint64_t waitMs) {
      const uint64_t gap = log[before + 1].timeMs - log[before].timeMs;
      EXPECT_GE(gap, waitMs) << "after command " << before;
      EXPECT_LT(gap, waitMs + kCommandSlackMs) << "after command " << before;
    };
    EXPECT_LT(log[0].timeMs - start, kCommandSlackMs);
    gapAtLeast(0, 0);
    gapAtLeast(1, 122000);
    gapAtLeast(2, 3000);
    gapAtLeast(3, 500);
    for (size_t d = 4; d < 8; ++d) gapAtLeast(d, 0);
    EXPECT_GE(end - log[8].timeMs, 2000u);
    EXPECT_LT(end - log[8].timeMs, 2000u + kCommandSlackMs);

    // The drive received the rebuilt bank whole and now reports the bank's version.
    EXPECT_TRUE(std::equal(rebuilt.Bank().begin(), rebuilt.Bank().end(),
                           update.InstalledBank().begin(), update.InstalledBank().end()));
    EXPECT_EQ(Drive().Identity().revision, versions[bank]);
    EXPECT_EQ(update.UpdatesInstalled(), bank + 1);
  }
}

TEST_P(UpdateWorker, RecordsNoBufferForTheMediumCommandsNorLeavesOneBehind) {
  // The buffer recorded last belongs to a caller that has returned.
  Bytes stale(44, 0xEE);
  access->SetDataBuffer(stale.data(), static_cast<uint32_t>(stale.size()));
  ASSERT_EQ(RunFirmwareUpdate(&params), 0u);
  for (const CommandRecord& record : Drive().Log()) {
    if (record.cdb[0] != kOpPreventAllow && record.cdb[0] != kOpStartStopUnit) continue;
    EXPECT_EQ(record.transferLength, 0u);
    EXPECT_TRUE(record.dataOut.empty());
  }
  if (access->UsesPassThrough()) {
    EXPECT_EQ(access->PassThrough().DataBuffer(), nullptr);
    EXPECT_EQ(access->PassThrough().DataLength(), 0u);
  }
}

TEST_P(UpdateWorker, ARefusedPageEndsTheWorkerAtOnce) {
  // Page index 0, 1: prepare pages; 2 to 5: chunks 1 to 4; 6: closing page.
  for (int failing = 0; failing < 7; ++failing) {
    SCOPED_TRACE(failing);
    Drive().ClearLog();
    Drive().ClearFaults();
    Drive().AddFault(Fail(kOpSendDiagnostic, failing));
    const uint32_t exitCode = RunFirmwareUpdate(&params);
    const uint64_t end = Now();

    EXPECT_EQ(exitCode, 1u);
    const std::vector<CommandRecord> pages = Pages();
    ASSERT_EQ(pages.size(), static_cast<size_t>(failing + 1)) << "nothing follows the refusal";
    for (int p = 0; p <= failing; ++p) EXPECT_EQ(Header(pages[p]), kPageHeaders[p]);
    EXPECT_EQ(pages.back().status, sim::kScsiCheckCondition);
    EXPECT_LT(end - pages.back().timeMs, kCommandSlackMs) << "no wait after a refusal";
    EXPECT_EQ(update.UpdatesInstalled(), 0);
    EXPECT_EQ(Drive().Identity().revision, "1016");
  }
}

TEST_P(UpdateWorker, FailingMediumCommandsDoNotStopTheSequence) {
  Drive().AddFault(Fail(kOpPreventAllow));
  Drive().AddFault(Fail(kOpStartStopUnit));
  ASSERT_EQ(RunFirmwareUpdate(&params), 0u);
  const std::vector<CommandRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 7u);
  EXPECT_GE(pages[0].timeMs - Drive().Log().front().timeMs, 122000u);
  EXPECT_EQ(Drive().Identity().revision, "1018");
}

TEST_P(UpdateWorker, BankLeftBehindWhenNoneFittedSendsNothing) {
  for (const int bank : {4, 5, -1}) {
    SCOPED_TRACE(bank);
    firmwareBank = bank;
    const uint64_t start = Now();
    EXPECT_EQ(RunFirmwareUpdate(&params), 1u);
    EXPECT_TRUE(Drive().Log().empty());
    EXPECT_EQ(Now(), start);
  }
}

TEST_P(UpdateWorker, MissingStartArgumentFails) {
  EXPECT_EQ(RunFirmwareUpdate(nullptr), 1u);
  UpdateWorkerParams noAccess{0, nullptr, &machine->System()};
  EXPECT_EQ(RunFirmwareUpdate(&noAccess), 1u);
  UpdateWorkerParams noSystem{0, access.get(), nullptr};
  EXPECT_EQ(RunFirmwareUpdate(&noSystem), 1u);
  EXPECT_TRUE(Drive().Log().empty());
}

// A copy of the embedded image that a test may damage.
struct ImageCopy {
  ImageCopy()
      : images(EmbeddedFirmwareImage().bankImages.begin(),
               EmbeddedFirmwareImage().bankImages.end()),
        sums(EmbeddedFirmwareImage().bankColumnSums.begin(),
             EmbeddedFirmwareImage().bankColumnSums.end()) {}
  FirmwareImage Image() const { return {images, sums, kBankChunkCounts}; }
  // Offset in the stored banks of rebuilt position k of bank b.
  static size_t Stored(int b, uint32_t k) {
    return b * kBankBytes + (k & ~0xFFu) + blockPermutation[k & 0xFF];
  }
  Bytes images;
  std::vector<uint32_t> sums;
};

TEST_P(UpdateWorker, DamagedStoredByteFailsBeforeAnyDriveCommand) {
  ImageCopy copy;
  copy.images[ImageCopy::Stored(1, 70000)] ^= 0x10;
  const uint64_t start = Now();
  EXPECT_EQ(RunUpdateSequence(params, 1, copy.Image(), blockPermutation), 1u);
  EXPECT_TRUE(Drive().Log().empty());
  EXPECT_EQ(Now(), start);
}

// A chunk count that sends no chunk, or one past the bank, is a damaged image: nothing is sent,
// not even the medium commands, since a closing page after no data would end the transfer.
TEST_P(UpdateWorker, AChunkCountOfNoneOrPastTheBankFailsBeforeAnyDriveCommand) {
  const ImageCopy copy;
  for (const uint32_t count : {0u, kChunksPerBank + 1}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> counts(kBankChunkCounts.begin(), kBankChunkCounts.end());
    counts[3] = count;
    const FirmwareImage image{copy.images, copy.sums, counts};
    const uint64_t start = Now();
    EXPECT_EQ(RunUpdateSequence(params, 3, image, blockPermutation), 1u);
    EXPECT_TRUE(Drive().Log().empty());
    EXPECT_EQ(Now(), start);
  }
}

TEST_P(UpdateWorker, ExchangeWithinOneColumnPassesTheCheckAndIsSent) {
  // The check's blind spot: the program sends the damaged bank; this drive then refuses to
  // install an image it does not know.
  ImageCopy copy;
  const RebuiltBank original = RebuildBank(2);
  ASSERT_TRUE(original.Ok());
  const uint32_t a = 5000 * 13 + 3;
  uint32_t b = a + 13 * 700;
  while (original.Bank()[b] == original.Bank()[a]) b += 13;
  std::swap(copy.images[ImageCopy::Stored(2, a)], copy.images[ImageCopy::Stored(2, b)]);

  EXPECT_EQ(RunUpdateSequence(params, 2, copy.Image(), blockPermutation), 1u);
  ASSERT_EQ(Pages().size(), 7u);
  EXPECT_EQ(update.ChunksReceived(), 0u);  // the refused closing page ends the transfer
  const Bytes& received = update.ReceivedBank();
  EXPECT_EQ(received[a], original.Bank()[b]);
  EXPECT_EQ(received[b], original.Bank()[a]);
  EXPECT_EQ(std::mismatch(received.begin(), received.end(), original.Bank().begin()).first -
                received.begin(),
            a);
  EXPECT_EQ(update.LastRejection(), "unknown firmware image");
  EXPECT_EQ(Drive().Identity().revision, "1016");
}

TEST_P(UpdateWorker, RunsOnAThreadObservedOnlyThroughItsExitCode) {
  // As the update dialog does: created suspended, handle duplicated, resumed, polled every 3 s.
  sim::SimThreadServices& threads = machine->Threads();
  const Handle worker = threads.CreateThreadSuspended(RunFirmwareUpdate, &params);
  ASSERT_NE(worker, kNullHandle);
  const Handle handle = threads.DuplicateHandle(worker, win::kThreadAllAccess, false, true);
  ASSERT_NE(handle, kNullHandle);
  ASSERT_NE(threads.ResumeThread(worker), 0xFFFFFFFFu);

  uint32_t exitCode = win::kStillActive;
  int polls = 0;
  while (exitCode == win::kStillActive && polls < 100) {
    machine->System().Sleep(3000);
    ++polls;
    ASSERT_TRUE(threads.GetExitCodeThread(handle, exitCode));
  }
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(polls, 43);  // 127.5 s of waits plus the commands: the 43rd poll sees the end
  EXPECT_EQ(Drive().Identity().revision, "1018");
  threads.CloseHandle(handle);
  threads.CloseHandle(worker);
}

INSTANTIATE_TEST_SUITE_P(Transports, UpdateWorker,
                         ::testing::Values(SimOs::kWindowsXp, SimOs::kWindows98),
                         [](const ::testing::TestParamInfo<SimOs>& param) {
                           return param.param == SimOs::kWindowsXp ? "PassThrough" : "Aspi";
                         });

}  // namespace
}  // namespace fwu
