#include "platform/sim/sim_aspi_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fwu::sim {
namespace {

class AspiLayerTest : public ::testing::Test {
 protected:
  AspiLayerTest() : system_(scheduler_, state_), layer_(scheduler_, system_) {
    HostAdapter first;
    first.targets[0] = &drive_;
    HostAdapter second;
    second.scsiId = 3;
    second.identifier = "SECOND";
    second.maxTransferLength = 131072;
    layer_.Adapters() = {first, second};
  }

  // A request block in the layer's global memory, as a caller builds it.
  aspi::SrbExecScsiCmd* NewRequest(std::vector<uint8_t> cdb, uint8_t flags, uint8_t* buffer,
                                   uint32_t length, Handle event) {
    auto* srb =
        static_cast<aspi::SrbExecScsiCmd*>(layer_.GlobalAllocLocked(sizeof(aspi::SrbExecScsiCmd)));
    srb->SRB_Cmd = aspi::kScExecScsiCmd;
    srb->SRB_Flags = flags;
    srb->SRB_BufLen = length;
    srb->SRB_BufPointer = buffer;
    srb->SRB_SenseLen = aspi::kSenseLen;
    srb->SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    srb->SRB_PostProc = reinterpret_cast<void*>(event);
    std::memcpy(srb->CDBByte, cdb.data(), cdb.size());
    return srb;
  }
  // Waits for the event the way a polling caller does; true when it was signalled.
  bool Poll(Handle event, VirtualScheduler::Millis limit) {
    const auto end = scheduler_.Now() + limit;
    while (scheduler_.Now() < end)
      if (layer_.WaitForSingleObject(event, 0) == win::kWaitObject0) return true;
    return false;
  }

  static constexpr uint8_t kIn = aspi::kSrbDirIn | aspi::kSrbEventNotify;
  VirtualScheduler scheduler_;
  SystemState state_;
  SimSystemServices system_;
  SimAspiLayer layer_;
  SimDrive drive_;
  alignas(16) uint8_t buffer_[256] = {};
};

TEST_F(AspiLayerTest, LibraryAndSupportInfo) {
  EXPECT_TRUE(layer_.LoadLibrary());
  EXPECT_TRUE(layer_.ResolveGetSupportInfo());
  EXPECT_TRUE(layer_.ResolveSendCommand());
  EXPECT_EQ(layer_.GetASPI32SupportInfo(), 0x0102u);
  layer_.Config().reportedAdapterCount = 9;
  layer_.Config().supportStatus = aspi::kSsNoAdapters;
  EXPECT_EQ(layer_.GetASPI32SupportInfo(), 0xE809u);
  layer_.Config().sendCommandExported = false;
  EXPECT_FALSE(layer_.ResolveSendCommand());
  layer_.FreeLibrary();
  EXPECT_FALSE(layer_.Loaded());
  layer_.Config().libraryPresent = false;
  EXPECT_FALSE(layer_.LoadLibrary());
  EXPECT_FALSE(layer_.ResolveGetSupportInfo());
}

TEST_F(AspiLayerTest, HostAdapterInquiry) {
  aspi::SrbHaInquiry srb{};
  srb.SRB_Cmd = aspi::kScHaInquiry;
  srb.SRB_HaId = 1;
  EXPECT_EQ(layer_.SendASPI32Command(&srb), aspi::kSsComp);
  EXPECT_EQ(srb.SRB_Status, aspi::kSsComp);
  EXPECT_EQ(srb.HA_Count, 2);
  EXPECT_EQ(srb.HA_SCSI_ID, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(srb.HA_ManagerId), 16), "ASPI for WIN32  ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(srb.HA_Identifier), 16), "SECOND          ");
  EXPECT_EQ(srb.HA_Unique[0], 0x01);  // word alignment
  EXPECT_EQ(srb.HA_Unique[3], 8);     // targets
  EXPECT_EQ(srb.HA_Unique[4] | srb.HA_Unique[5] << 8 | srb.HA_Unique[6] << 16, 131072);
  ASSERT_EQ(layer_.HostAdapterInquiries().size(), 1u);

  srb = {};
  srb.SRB_HaId = 2;
  EXPECT_EQ(layer_.SendASPI32Command(&srb), aspi::kSsInvalidHa);

  layer_.Adapters()[0].inquiryStatus = aspi::kSsErr;
  srb = {};
  EXPECT_EQ(layer_.SendASPI32Command(&srb), aspi::kSsErr);
  EXPECT_EQ(srb.HA_SCSI_ID, 0);

  // An inquiry that never ends: a caller pumping messages and reading the time still gets to
  // its time-out.
  layer_.Adapters()[0].inquiryNeverEnds = true;
  srb = {};
  EXPECT_EQ(layer_.SendASPI32Command(&srb), aspi::kSsPending);
  int pumped = 0;
  layer_.SetMessagePump([&] { return ++pumped > 0; });
  const int64_t start = system_.Time();
  while (srb.SRB_Status == aspi::kSsPending && system_.Time() - start < 10)
    EXPECT_TRUE(layer_.PumpOneMessage());
  EXPECT_EQ(srb.SRB_Status, aspi::kSsPending);
  EXPECT_GT(pumped, 0);
  EXPECT_GE(scheduler_.Now(), 10'000u);
}

TEST_F(AspiLayerTest, MessageWaitSleepsUntilAMessageComesOrItsTimeIsUp) {
  auto start = scheduler_.Now();
  EXPECT_FALSE(layer_.WaitForMessage(500));
  EXPECT_EQ(scheduler_.Now() - start, 500u);

  bool posted = false;
  scheduler_.Schedule(scheduler_.Now() + 200, [&] { posted = true; });
  layer_.SetMessageWaiting([&] { return posted; });
  start = scheduler_.Now();
  EXPECT_TRUE(layer_.WaitForMessage(10'000));
  EXPECT_EQ(scheduler_.Now() - start, 200u);
  // A message that already waits: no time passes.
  EXPECT_TRUE(layer_.WaitForMessage(10'000));
  EXPECT_EQ(scheduler_.Now() - start, 200u);
  EXPECT_EQ(layer_.MessageWaits(), 3);
}

TEST_F(AspiLayerTest, RequestsCompleteInVirtualTimeAndSignalTheirEvent) {
  const Handle event = layer_.CreateEvent();
  auto* srb = NewRequest({0x12, 0, 0, 0, 44, 0}, kIn, buffer_, 44, event);
  const auto start = scheduler_.Now();
  EXPECT_EQ(layer_.SendASPI32Command(srb), aspi::kSsPending);
  // Nothing is written before the request ends.
  EXPECT_EQ(srb->SRB_Status, aspi::kSsPending);
  EXPECT_EQ(buffer_[8], 0);
  EXPECT_EQ(layer_.PendingRequests(), 1u);
  ASSERT_TRUE(Poll(event, 1000));
  EXPECT_GT(scheduler_.Now(), start);
  EXPECT_EQ(srb->SRB_Status, aspi::kSsComp);
  EXPECT_EQ(srb->SRB_TargStat, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_) + 8, 8), "KORVATA ");
  EXPECT_EQ(layer_.PendingRequests(), 0u);
  // Auto-reset: the signal was taken by the wait.
  EXPECT_EQ(layer_.WaitForSingleObject(event, 0), win::kWaitTimeout);

  // A CHECK CONDITION: SS_ERR with the target status and the sense bytes.
  drive_.PowerOn();
  auto* failing = NewRequest({0, 0, 0, 0, 0, 0}, aspi::kSrbEventNotify, nullptr, 0, event);
  EXPECT_EQ(layer_.SendASPI32Command(failing), aspi::kSsPending);
  EXPECT_EQ(layer_.WaitForSingleObject(event, 5000), win::kWaitObject0);
  EXPECT_EQ(failing->SRB_Status, aspi::kSsErr);
  EXPECT_EQ(failing->SRB_TargStat, kScsiCheckCondition);
  EXPECT_EQ(failing->SRB_HaStat, aspi::kHaseOk);
  EXPECT_EQ(failing->SenseArea[2], kSenseUnitAttention);
  EXPECT_EQ(failing->SenseArea[12], 0x29);
  EXPECT_EQ(failing->SenseArea[14], 0);  // 14 sense bytes asked for
  ASSERT_EQ(layer_.Requests().size(), 2u);
  EXPECT_EQ(layer_.Requests()[0].bufferAddress, reinterpret_cast<uintptr_t>(buffer_));
  EXPECT_EQ(drive_.Log()[0].direction, DataDirection::kIn);
  EXPECT_EQ(drive_.Log()[1].direction, DataDirection::kUnspecified);
  layer_.GlobalUnlockFree(srb);
  layer_.GlobalUnlockFree(failing);
  EXPECT_TRUE(layer_.CloseHandle(event));
  EXPECT_FALSE(layer_.WroteIntoReleasedMemory());
  EXPECT_EQ(layer_.LiveEvents(), 0u);
  EXPECT_EQ(layer_.LiveGlobalBlocks(), 0u);
}

TEST_F(AspiLayerTest, LargerSenseAreaGetsMoreSenseBytes) {
  // A block with room for 24 sense bytes after the declared area.
  auto* raw = static_cast<uint8_t*>(layer_.GlobalAllocLocked(sizeof(aspi::SrbExecScsiCmd) + 8));
  auto* srb = reinterpret_cast<aspi::SrbExecScsiCmd*>(raw);
  srb->SRB_Cmd = aspi::kScExecScsiCmd;
  srb->SRB_SenseLen = 24;
  srb->SRB_CDBLen = 6;
  srb->CDBByte[0] = 0x00;
  DriveFault fault;
  fault.senseByte19 = 0x5C;
  drive_.AddFault(fault);
  EXPECT_EQ(layer_.SendASPI32Command(srb), aspi::kSsPending);
  scheduler_.Sleep(100);
  EXPECT_EQ(srb->SRB_Status, aspi::kSsErr);
  EXPECT_EQ(raw[offsetof(aspi::SrbExecScsiCmd, SenseArea) + 19], 0x5C);
}

TEST_F(AspiLayerTest, RefusedRequestsEndAtOnce) {
  struct Case {
    const char* name;
    uint8_t adapter, target, lun, flags, cdbLength;
    uint32_t length;
    uint8_t status;
  };
  const Case cases[] = {
      {"no such adapter", 2, 0, 0, kIn, 6, 44, aspi::kSsInvalidHa},
      {"empty target", 0, 1, 0, kIn, 6, 44, aspi::kSsNoDevice},
      {"other LUN", 0, 0, 1, kIn, 6, 44, aspi::kSsNoDevice},
      {"both directions", 0, 0, 0, kIn | aspi::kSrbDirOut, 6, 44, aspi::kSsInvalidSrb},
      {"no CDB", 0, 0, 0, kIn, 0, 44, aspi::kSsInvalidSrb},
      {"CDB too long", 0, 0, 0, kIn, 17, 44, aspi::kSsInvalidSrb},
      {"above the maximum transfer", 0, 0, 0, kIn, 6, 65537, aspi::kSsBufferTooBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* srb = NewRequest({0x12, 0, 0, 0, 44, 0}, c.flags, buffer_, c.length, kNullHandle);
    srb->SRB_HaId = c.adapter;
    srb->SRB_Target = c.target;
    srb->SRB_Lun = c.lun;
    srb->SRB_CDBLen = c.cdbLength;
    EXPECT_EQ(layer_.SendASPI32Command(srb), c.status);
    EXPECT_EQ(srb->SRB_Status, c.status);
    layer_.GlobalUnlockFree(srb);
  }
  EXPECT_TRUE(drive_.Log().empty());
  EXPECT_EQ(layer_.Requests().size(), std::size(cases));

  aspi::SrbHeader other{};
  other.SRB_Cmd = aspi::kScResetDev;
  EXPECT_EQ(layer_.SendASPI32Command(&other), aspi::kSsInvalidCmd);
}

TEST_F(AspiLayerTest, SilentDriveNeverCompletesUntilAborted) {
  DriveFault silent;
  silent.kind = DriveFault::Kind::kSilent;
  drive_.AddFault(silent);
  const Handle event = layer_.CreateEvent();
  auto* srb = NewRequest({0x12, 0, 0, 0, 44, 0}, kIn, buffer_, 44, event);
  EXPECT_EQ(layer_.SendASPI32Command(srb), aspi::kSsPending);
  EXPECT_FALSE(Poll(event, 3000));
  EXPECT_EQ(layer_.WaitForSingleObject(event, 60'000), win::kWaitTimeout);
  EXPECT_EQ(srb->SRB_Status, aspi::kSsPending);

  aspi::SrbAbort abort{};
  abort.SRB_Cmd = aspi::kScAbortSrb;
  abort.SRB_ToAbort = srb;
  layer_.Config().abortIgnored = true;
  EXPECT_EQ(layer_.SendASPI32Command(&abort), aspi::kSsAbortFail);
  EXPECT_EQ(layer_.PendingRequests(), 1u);
  layer_.Config().abortIgnored = false;
  EXPECT_EQ(layer_.SendASPI32Command(&abort), aspi::kSsComp);
  EXPECT_EQ(srb->SRB_Status, aspi::kSsAborted);
  EXPECT_EQ(layer_.WaitForSingleObject(event, 0), win::kWaitObject0);
  EXPECT_EQ(layer_.PendingRequests(), 0u);
  EXPECT_EQ(layer_.AbortRequests(), 2);
  // Nothing is left to abort.
  EXPECT_EQ(layer_.SendASPI32Command(&abort), aspi::kSsAbortFail);
}

TEST_F(AspiLayerTest, CompletionAfterReleaseIsDetected) {
  struct Case {
    const char* name;
    bool releaseBlock, releaseBuffer, closeEvent;
  };
  for (const Case& c : {Case{"block", true, false, false}, Case{"buffer", false, true, false},
                        Case{"event", false, false, true}, Case{"nothing", false, false, false}}) {
    SCOPED_TRACE(c.name);
    VirtualScheduler scheduler;
    SimSystemServices system(scheduler, state_);
    SimAspiLayer layer(scheduler, system);
    SimDrive drive;
    layer.Adapters().resize(1);
    layer.Adapters()[0].targets[0] = &drive;
    const Handle event = layer.CreateEvent();
    auto* buffer = static_cast<uint8_t*>(layer.GlobalAllocLocked(64));
    auto* srb =
        static_cast<aspi::SrbExecScsiCmd*>(layer.GlobalAllocLocked(sizeof(aspi::SrbExecScsiCmd)));
    srb->SRB_Cmd = aspi::kScExecScsiCmd;
    srb->SRB_Flags = kIn;
    srb->SRB_BufLen = 44;
    srb->SRB_BufPointer = buffer;
    srb->SRB_CDBLen = 6;
    srb->CDBByte[0] = 0x12;
    srb->CDBByte[4] = 44;
    srb->SRB_PostProc = reinterpret_cast<void*>(event);
    ASSERT_EQ(layer.SendASPI32Command(srb), aspi::kSsPending);
    // The caller gives up at once, as after a time-out.
    if (c.releaseBlock) layer.GlobalUnlockFree(srb);
    if (c.releaseBuffer) layer.GlobalUnlockFree(buffer);
    if (c.closeEvent) layer.CloseHandle(event);
    scheduler.Sleep(1000);
    EXPECT_EQ(layer.PendingRequests(), 0u);
    const bool any = c.releaseBlock || c.releaseBuffer || c.closeEvent;
    EXPECT_EQ(layer.WroteIntoReleasedMemory(), any);
    // Released memory is never handed out again, and keeps what it held.
    if (c.releaseBlock) {
      EXPECT_EQ(srb->SRB_Status, aspi::kSsPending);
      EXPECT_NE(layer.GlobalAllocLocked(sizeof(aspi::SrbExecScsiCmd)), static_cast<void*>(srb));
    }
    if (c.releaseBuffer) {
      EXPECT_EQ(buffer[0], 0);
    }
    if (!any) {
      EXPECT_EQ(buffer[0], 5);
    }
  }
}

TEST_F(AspiLayerTest, EventsAndMemory) {
  const Handle event = layer_.CreateEvent();
  EXPECT_NE(event, kNullHandle);
  EXPECT_EQ(layer_.WaitForSingleObject(event, 2500), win::kWaitTimeout);
  EXPECT_EQ(scheduler_.Now(), 2500u);
  EXPECT_EQ(layer_.WaitForSingleObject(0x1234, 0), win::kWaitFailed);
  EXPECT_FALSE(layer_.ResetEvent(0x1234));
  EXPECT_TRUE(layer_.ResetEvent(event));
  EXPECT_FALSE(layer_.CloseHandle(0x1234));

  auto* block = static_cast<uint8_t*>(layer_.GlobalAllocLocked(100));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(block[i], 0);
  layer_.Config().eventCreationFails = true;
  layer_.Config().globalAllocFails = true;
  EXPECT_EQ(layer_.CreateEvent(), kNullHandle);
  EXPECT_EQ(layer_.GlobalAllocLocked(100), nullptr);
  EXPECT_EQ(layer_.LiveGlobalBlocks(), 1u);
  EXPECT_EQ(layer_.LiveEvents(), 1u);
  EXPECT_FALSE(layer_.PumpOneMessage());
}

}  // namespace
}  // namespace fwu::sim
