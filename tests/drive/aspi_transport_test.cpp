#include "drive/aspi_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim_aspi_layer.h"
#include "platform/sim/sim_drive.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu {
namespace {

using sim::DriveFault;
using sim::SimDrive;

constexpr uint64_t kQuantumMs = 250;

class AspiTest : public ::testing::Test {
 protected:
  AspiTest() { state.version = OsVersionInfo{4, 10, 2222, win::kVerPlatformWin32Windows}; }

  sim::HostAdapter& AddAdapter(uint8_t scsiId = 7) {
    layer.Adapters().emplace_back();
    layer.Adapters().back().scsiId = scsiId;
    return layer.Adapters().back();
  }

  AspiTransport& Open() {
    transport = std::make_unique<AspiTransport>(system, layer);
    transport->Open();
    return *transport;
  }

  // A supported drive on adapter 0, target 0, scanned and selected.
  AspiTransport& OpenWithDrive() {
    AddAdapter().targets[0] = &drive;
    Open();
    EXPECT_EQ(transport->ScanDevices(), 1);
    transport->SelectDevice(0);
    drive.ClearLog();
    return *transport;
  }

  size_t ExecRequests() const { return layer.Requests().size(); }

  sim::VirtualScheduler scheduler{kQuantumMs};
  sim::SystemState state;
  sim::SimSystemServices system{scheduler, state};
  sim::SimAspiLayer layer{scheduler, system};
  SimDrive drive;
  std::unique_ptr<AspiTransport> transport;
};

TEST_F(AspiTest, OpenLoadsTheLayerOnlyOnThe9xFamily) {
  struct Case {
    const char* name;
    uint32_t platform;
    bool versionFails;
    sim::AspiLayerConfig config;
    bool loaded;
    bool libraryLoaded;
    std::string message;  // empty: none
  };
  sim::AspiLayerConfig good;
  sim::AspiLayerConfig noLibrary;
  noLibrary.libraryPresent = false;
  sim::AspiLayerConfig noSupportInfo;
  noSupportInfo.supportInfoExported = false;
  sim::AspiLayerConfig notReady;
  notReady.supportStatus = aspi::kSsNoAdapters;
  sim::AspiLayerConfig noSend;
  noSend.sendCommandExported = false;
  const std::string fail = "ASPI Initialize Fail!";
  const Case cases[] = {
      {"9x", 1, false, good, true, true, ""},
      {"NT", 2, false, good, false, false, ""},
      {"version fails", 1, true, good, false, false, "Cannot get operationg system information."},
      {"no library", 1, false, noLibrary, false, false, fail},
      {"no support info", 1, false, noSupportInfo, false, true, fail},
      {"support status", 1, false, notReady, false, true, fail},
      {"no send command", 1, false, noSend, false, true, fail},
  };
  AddAdapter().targets[0] = &drive;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.version.platformId = c.platform;
    state.versionQueryFails = c.versionFails;
    layer.Config() = c.config;
    const size_t boxes = system.MessageBoxes().size();
    AspiTransport& t = Open();
    EXPECT_EQ(t.Loaded(), c.loaded);
    EXPECT_EQ(t.LibraryLoaded(), c.libraryLoaded);
    EXPECT_EQ(layer.Loaded(), c.libraryLoaded);
    if (c.message.empty()) {
      EXPECT_EQ(system.MessageBoxes().size(), boxes);
    } else {
      ASSERT_EQ(system.MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(system.MessageBoxes().back().text, c.message);
      EXPECT_EQ(system.MessageBoxes().back().caption, "QKM4806UP");
      EXPECT_EQ(system.MessageBoxes().back().type, win::kMbOk);
    }
    if (!c.loaded) {
      EXPECT_EQ(t.ScanDevices(), 0);
      EXPECT_EQ(t.TestUnitReady(), status::kFailedInit);
      uint8_t cdb[6] = {};
      EXPECT_EQ(t.ExecuteCdb6(cdb, 0), status::kFailedInit);
      EXPECT_EQ(t.GetErrorText(), "");
      EXPECT_TRUE(layer.Requests().empty());
    }
    t.Close();
    EXPECT_FALSE(layer.Loaded());
  }
}

TEST_F(AspiTest, OpenMessagesAreJapaneseUnderCodePage932) {
  state.codePage = 932;
  layer.Config().libraryPresent = false;
  Open();
  state.versionQueryFails = true;
  Open();
  ASSERT_EQ(system.MessageBoxes().size(), 2u);
  EXPECT_EQ(system.MessageBoxes()[0].text, "ASPI初期化に失敗しました。");
  EXPECT_EQ(system.MessageBoxes()[1].text, "オペレーティングシステムの情報を取得できません。");
  EXPECT_EQ(system.MessageBoxes()[1].caption, "QKM4806UP") << "captions stay as the file is named";
}

// The messages of Open carry the application's name, the program file's name without directory
// and extension, as the application's message boxes do; the name the file was built with when
// the path cannot be had whole.
TEST_F(AspiTest, OpenMessagesCarryTheApplicationsName) {
  struct Case {
    const char* what;
    std::string path;
    bool pathFails;
    std::string caption;
  };
  const Case cases[] = {
      {"as installed", "C:\\Program Files\\Korvata\\QKM4806UP.exe", false, "QKM4806UP"},
      {"renamed, with dots", "D:\\Tools\\fw.update.v2.EXE", false, "fw.update.v2"},
      {"no extension", "A:\\FWUPDATE", false, "FWUPDATE"},
      {"a root file", "C:setup.exe", false, "setup"},
      {"the path cannot be had", "C:\\Tools\\Renamed.exe", true, "QKM4806UP"},
      {"the path fills the buffer", "C:\\" + std::string(1100, 'x') + ".exe", false, "QKM4806UP"},
  };
  layer.Config().libraryPresent = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.modulePath = c.path;
    state.modulePathFails = c.pathFails;
    const size_t boxes = system.MessageBoxes().size();
    Open();
    ASSERT_EQ(system.MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(system.MessageBoxes().back().text, "ASPI Initialize Fail!");
    EXPECT_EQ(system.MessageBoxes().back().caption, c.caption);
  }
}

TEST_F(AspiTest, ScanSkipsTheAdaptersOwnIdAndFindsOnlyTheModel) {
  SimDrive other(sim::DriveIdentity{5, "KORVATA ", "DVD-ROM QK-M4807", "1016", "iq"});
  SimDrive disk(sim::DriveIdentity{0, "KORVATA ", "DVD-ROM QK-M4806", "1016", "iq"});
  SimDrive writer(sim::DriveIdentity{4, "KORVATA ", "DVD-ROM QK-M4806", "1700", "ir"});
  auto& first = AddAdapter(3);
  first.targets[1] = &other;
  first.targets[2] = &disk;
  first.targets[3] = &drive;  // the adapter's own id: never probed
  auto& second = AddAdapter(7);
  second.targets[0] = &writer;
  Open();
  uint8_t stale[4] = {};
  transport->SetDataBuffer(stale, sizeof stale);

  ASSERT_EQ(transport->ScanDevices(), 1);
  EXPECT_EQ(transport->GetDeviceEntry(0), "1:0: KORVATA DVD-ROM QK-M48061700");
  EXPECT_EQ(transport->GetDeviceEntry(0).substr(0, 29), "1:0: KORVATA DVD-ROM QK-M4806");

  std::set<int> probedOnFirst;
  for (const auto& request : layer.Requests()) {
    EXPECT_EQ(request.srb.SRB_Lun, 0);
    if (request.srb.SRB_HaId == 0) probedOnFirst.insert(request.srb.SRB_Target);
  }
  EXPECT_EQ(probedOnFirst, (std::set<int>{0, 1, 2, 4, 5, 6}));
  EXPECT_TRUE(drive.Log().empty());
  ASSERT_EQ(layer.HostAdapterInquiries().size(), 2u);
  // The last probed target stays selected; the probe buffer is not left recorded.
  EXPECT_EQ(transport->HostAdapter(), 1);
  EXPECT_EQ(transport->TargetId(), 6);
  EXPECT_EQ(layer.LiveGlobalBlocks(), 0u);
  EXPECT_EQ(layer.LiveEvents(), 0u);

  transport->SelectDevice(0);
  EXPECT_EQ(transport->HostAdapter(), 1);
  EXPECT_EQ(transport->TargetId(), 0);
}

TEST_F(AspiTest, ScanLooksAtSevenAdaptersAtMost) {
  for (int i = 0; i < 9; ++i) AddAdapter();
  layer.Adapters()[6].targets[2] = &drive;
  layer.Config().reportedAdapterCount = 9;
  Open();
  EXPECT_EQ(transport->HostAdapterCount(), 9);
  ASSERT_EQ(transport->ScanDevices(), 1);
  EXPECT_EQ(transport->GetDeviceEntry(0).substr(0, 5), "6:2: ");
  EXPECT_EQ(layer.HostAdapterInquiries().size(), 7u);
}

TEST_F(AspiTest, ScanEndsAtTheFirstAdapterThatDoesNotAnswer) {
  struct Case {
    const char* name;
    std::optional<uint8_t> status;
    bool neverEnds;
  };
  const Case cases[] = {{"invalid adapter", aspi::kSsInvalidHa, false}, {"silent", {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layer.Adapters().clear();
    AddAdapter().targets[0] = &drive;
    auto& broken = AddAdapter();
    broken.inquiryStatus = c.status;
    broken.inquiryNeverEnds = c.neverEnds;
    AddAdapter().targets[0] = &drive;
    Open();
    const size_t inquiries = layer.HostAdapterInquiries().size();
    EXPECT_EQ(transport->ScanDevices(), 1);
    EXPECT_EQ(transport->GetDeviceEntry(0).substr(0, 5), "0:0: ");
    EXPECT_EQ(layer.HostAdapterInquiries().size() - inquiries, 2u);
    for (const auto& request : layer.Requests()) EXPECT_EQ(request.srb.SRB_HaId, 0);
  }
}

TEST_F(AspiTest, HostAdapterInquiryIsGivenTenSeconds) {
  AddAdapter().inquiryNeverEnds = true;
  Open();
  const auto before = scheduler.Now();
  uint8_t ownId = 0xEE;
  EXPECT_EQ(transport->QueryHostAdapter(0, ownId), aspi::kSsPending);
  EXPECT_EQ(ownId, 0xEE);
  const auto elapsed = scheduler.Now() - before;
  EXPECT_GE(elapsed, 9'000u);
  EXPECT_LE(elapsed, 11'000u);
  EXPECT_EQ(transport->ScanDevices(), 0);
}

// The inquiry signals no event: its wait sleeps in short slices, wakes for each message that
// comes, and dispatches one message per turn, in order.
TEST_F(AspiTest, HostAdapterInquiryWaitDispatchesMessagesAsTheyCome) {
  AddAdapter().inquiryNeverEnds = true;
  Open();
  const auto start = scheduler.Now();
  const std::vector<uint64_t> arrivals{start + 2000, start + 2000, start + 6500};
  size_t next = 0;
  std::vector<uint64_t> delays;
  auto waiting = [&] { return next < arrivals.size() && scheduler.Now() >= arrivals[next]; };
  layer.SetMessageWaiting(waiting);
  layer.SetMessagePump([&] {
    if (!waiting()) return false;
    delays.push_back(scheduler.Now() - arrivals[next++]);
    return true;
  });
  uint8_t ownId = 0;
  EXPECT_EQ(transport->QueryHostAdapter(0, ownId), aspi::kSsPending);
  ASSERT_EQ(delays.size(), arrivals.size());
  for (const uint64_t delay : delays) EXPECT_LE(delay, 3 * kQuantumMs);
  EXPECT_GT(layer.MessageWaits(), 0);
  const auto elapsed = scheduler.Now() - start;
  EXPECT_GE(elapsed, 9'000u);
  EXPECT_LE(elapsed, 11'000u);
}

TEST_F(AspiTest, MalformedInquiryDataGivesDefinedEntries) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int count;
    std::string entry;
  };
  std::vector<uint8_t> full(44, 0);
  full[0] = 5;
  const std::string id = "KORVATA DVD-ROM QK-M48061016";
  std::copy(id.begin(), id.end(), full.begin() + 8);
  auto noRevision = full;
  noRevision[32] = 0;
  auto nulVendor = full;
  nulVendor[12] = 0;
  std::vector<Case> cases = {
      {"full", full, 1, "0:0: KORVATA DVD-ROM QK-M48061016"},
      {"no revision", noRevision, 1, "0:0: KORVATA DVD-ROM QK-M4806"},
      {"NUL in vendor", nulVendor, 0, ""},
      {"five bytes", {5, 0x80, 0, 2, 0}, 0, ""},
      {"empty", {}, 0, ""},
      {"all FFh", std::vector<uint8_t>(44, 0xFF), 0, ""},
  };
  AddAdapter().targets[0] = &drive;
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive.SetInquiryData(c.data);
    ASSERT_EQ(transport->ScanDevices(), c.count);
    if (c.count == 1) {
      EXPECT_EQ(transport->GetDeviceEntry(0), c.entry);
    }
  }
}

TEST_F(AspiTest, RequestBlockAsTheLayerReceivedIt) {
  OpenWithDrive();
  struct Case {
    const char* name;
    std::function<uint8_t(AspiTransport&)> run;
    uint8_t flags;
    uint8_t cdbLength;
    uint32_t transfer;
    std::vector<uint8_t> cdb;
  };
  const Case cases[] = {
      {"tur", [](AspiTransport& t) { return t.TestUnitReady(); }, 0x40, 6, 0, {0, 0, 0, 0, 0, 0}},
      {"inquiry",
       [](AspiTransport& t) { return t.Inquiry(44); },
       0x48,
       6,
       44,
       {0x12, 0, 0, 0, 44, 0}},
      {"send diagnostic",
       [](AspiTransport& t) { return t.SendDiagnostic(0, 8); },
       0x50,
       6,
       8,
       {0x1D, 0, 0, 0, 8, 0}},
      {"receive diagnostic",
       [](AspiTransport& t) { return t.ReceiveDiagnosticResults(16); },
       0x48,
       6,
       16,
       {0x1C, 0, 0, 0, 16, 0}},
      {"read10",
       [](AspiTransport& t) { return t.Read10(16, 1, 0, 0); },
       0x48,
       10,
       2048,
       {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}},
      {"prevent",
       [](AspiTransport& t) { return t.PreventAllowMediumRemoval(1); },
       0x40,
       6,
       0,
       {0x1E, 0, 0, 0, 1, 0}},
      {"start stop",
       [](AspiTransport& t) { return t.StartStopUnit(1, 1, 0); },
       0x40,
       6,
       0,
       {0x1B, 1, 0, 0, 1, 0}},
  };
  std::vector<uint8_t> buffer(2048 + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An odd caller's address: the layer still gets a 16-aligned staging area.
    transport->SetDataBuffer(buffer.data() + 1, c.transfer);
    c.run(*transport);
    const auto& request = layer.Requests().back();
    EXPECT_EQ(request.srb.SRB_Cmd, aspi::kScExecScsiCmd);
    EXPECT_EQ(request.srb.SRB_HaId, 0);
    EXPECT_EQ(request.srb.SRB_Flags, c.flags);
    EXPECT_EQ(request.srb.SRB_Target, 0);
    EXPECT_EQ(request.srb.SRB_Lun, 0);
    EXPECT_EQ(request.srb.SRB_BufLen, c.transfer);
    EXPECT_EQ(request.bufferAddress % 16, 0u);
    EXPECT_NE(request.bufferAddress, reinterpret_cast<uintptr_t>(buffer.data() + 1));
    EXPECT_EQ(request.srb.SRB_SenseLen, 14);
    EXPECT_EQ(request.srb.SRB_CDBLen, c.cdbLength);
    // A field of the packed block is read into a local before it is compared: the comparison
    // takes references, which a misaligned field cannot bind.
    const void* postProc = request.srb.SRB_PostProc;
    EXPECT_NE(postProc, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(request.srb.CDBByte, request.srb.CDBByte + c.cdbLength), c.cdb);
    EXPECT_EQ(layer.LiveGlobalBlocks(), 0u);
    EXPECT_EQ(layer.LiveEvents(), 0u);
    EXPECT_EQ(transport->CurrentRequest(), nullptr);
  }
}

TEST_F(AspiTest, DataTravelThroughTheStagingArea) {
  OpenWithDrive();
  uint8_t buffer[44];
  std::fill(std::begin(buffer), std::end(buffer), uint8_t{0xAA});
  transport->SetDataBuffer(buffer, sizeof buffer);
  ASSERT_EQ(transport->Inquiry(44), status::kSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 8, 24), "KORVATA DVD-ROM QK-M4806");

  std::vector<uint8_t> page = {0x88, 0, 0, 4, 0, 0x40, 0, 0};
  transport->SetDataBuffer(page.data(), static_cast<uint32_t>(page.size()));
  ASSERT_EQ(transport->SendDiagnostic(0, 8), status::kSuccess);
  EXPECT_EQ(drive.Log().back().dataOut, page);
}

TEST_F(AspiTest, CommandsAreRepeatedOnlyAfterUnitAttention) {
  OpenWithDrive();
  struct Case {
    uint8_t senseKey;
    int failures;
    uint8_t status;
    size_t requests;
  };
  const Case cases[] = {
      {sim::kSenseUnitAttention, 6, status::kSuccess, 7},
      {sim::kSenseUnitAttention, 7, status::kFailure, 7},
      {sim::kSenseUnitAttention, 1, status::kSuccess, 2},
      {sim::kSenseHardwareError, 1, status::kFailure, 1},
  };
  uint8_t buffer[44];
  transport->SetDataBuffer(buffer, sizeof buffer);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int{c.senseKey} << " x" << c.failures);
    drive.ClearFaults();
    DriveFault fault;
    fault.opcode = 0x12;
    fault.senseKey = c.senseKey;
    fault.asc = 0x29;
    fault.times = c.failures;
    drive.AddFault(fault);
    const size_t before = ExecRequests();
    EXPECT_EQ(transport->Inquiry(44), c.status);
    EXPECT_EQ(ExecRequests() - before, c.requests);
  }
}

TEST_F(AspiTest, CheckConditionTextAndSenseCodes) {
  OpenWithDrive();
  DriveFault fault;
  fault.opcode = 0x12;
  fault.senseKey = sim::kSenseIllegalRequest;
  fault.asc = 0x24;
  fault.senseByte19 = 0x77;
  drive.AddFault(fault);
  uint8_t buffer[44];
  transport->SetDataBuffer(buffer, sizeof buffer);
  EXPECT_EQ(transport->Inquiry(44), status::kFailure);
  // Fourteen sense bytes: byte 19 is not delivered and shows as 00.
  EXPECT_EQ(transport->GetErrorText(), "Inquiry Status : Check Condition. 24-00 (00)");
  uint8_t asc = 0, ascq = 0xEE;
  transport->GetSenseCodes(asc, ascq);
  EXPECT_EQ(asc, 0x24);
  EXPECT_EQ(ascq, 0x00);
  EXPECT_EQ(transport->TargetStatus(), 0x02);

  // A success leaves neither the text of the failure before it nor its sense data.
  EXPECT_EQ(transport->Inquiry(44), status::kSuccess);
  EXPECT_EQ(transport->GetErrorText(), "");
  transport->GetSenseCodes(asc, ascq);
  EXPECT_EQ(asc, 0);
  EXPECT_EQ(ascq, 0);

  DriveFault eject;
  eject.opcode = 0x1B;
  eject.kind = DriveFault::Kind::kStatus;
  eject.scsiStatus = sim::kScsiBusy;
  drive.AddFault(eject);
  transport->SetDataBuffer(nullptr, 0);
  EXPECT_EQ(transport->StartStopUnit(0, 0, 1), status::kFailure);
  EXPECT_EQ(transport->GetErrorText(), "Stat/StopUnit(0)(1) Status : Target Busy.");
}

TEST_F(AspiTest, SecondRequestToABusyTargetIsTurnedAway) {
  OpenWithDrive();
  transport->SetDataBuffer(nullptr, 0);
  DriveFault fault;
  fault.opcode = 0x1E;
  fault.senseKey = sim::kSenseUnitAttention;
  fault.asc = 0x29;
  fault.times = DriveTransport::kMaxAttempts;
  drive.AddFault(fault);
  ASSERT_EQ(transport->PreventAllowMediumRemoval(0), status::kFailure);

  uint8_t inner = 0;
  std::string innerText = "unread";
  uint8_t innerAsc = 0xFF, innerAscq = 0xFF;
  bool nested = false;
  drive.SetCommandHook([&](const uint8_t*, size_t) {
    if (nested) return;
    nested = true;
    EXPECT_TRUE(transport->Busy(0, 0));
    inner = transport->TestUnitReady();
    innerText = transport->GetErrorText();
    transport->GetSenseCodes(innerAsc, innerAscq);
  });
  EXPECT_EQ(transport->TestUnitReady(), status::kSuccess);
  EXPECT_EQ(inner, status::kDeviceBusy);
  // The refusal carries nothing of the failure before it: no text, no stale power-on code.
  EXPECT_EQ(innerText, "");
  EXPECT_EQ(innerAsc, 0);
  EXPECT_EQ(innerAscq, 0);
  EXPECT_FALSE(transport->Busy(0, 0));
}

TEST_F(AspiTest, TimeoutsInWholeSeconds) {
  OpenWithDrive();
  transport->SetDataBuffer(nullptr, 0);
  struct Case {
    const char* name;
    std::function<uint8_t()> run;
    uint64_t seconds;
    std::string text;
  };
  uint8_t cdb[6] = {0x00};
  const Case cases[] = {
      {"default of a raw CDB", [&] { return transport->ExecuteCdb6(cdb, 0); }, 3600,
       "Send Diagnostic Status : Aspi Timeout Error."},
      {"named command", [&] { return transport->TestUnitReady(); }, 3600,
       "Test Unit Ready Status : Aspi Timeout Error."},
      {"caller's time-out", [&] { return transport->ExecuteCdb6(cdb, 30); }, 30,
       "Test Unit Ready Status : Aspi Timeout Error."},
  };
  transport->SendDiagnostic(1, 0);  // names the last command
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive.ClearFaults();
    DriveFault silent;
    silent.kind = DriveFault::Kind::kSilent;
    drive.AddFault(silent);
    const auto before = scheduler.Now();
    const int aborts = layer.AbortRequests();
    const int tests = layer.EventTests();
    EXPECT_EQ(c.run(), status::kPending);
    const auto elapsed = scheduler.Now() - before;
    // Whole seconds of calendar time, read at the simulation's poll points.
    EXPECT_GE(elapsed, (c.seconds - 1) * 1000);
    EXPECT_LE(elapsed, (c.seconds + 1) * 1000);
    // Slept through, not polled: the event is tested only once the time is up.
    EXPECT_LE(layer.EventTests() - tests, 2);
    EXPECT_EQ(transport->GetErrorText(), c.text);
    // The pending request is withdrawn before its memory is released.
    EXPECT_EQ(layer.AbortRequests(), aborts + 1);
    EXPECT_EQ(layer.PendingRequests(), 0u);
    EXPECT_EQ(layer.LiveGlobalBlocks(), 0u);
    EXPECT_EQ(layer.LiveEvents(), 0u);
    EXPECT_EQ(transport->AbandonedRequests(), 0u);
  }
  EXPECT_FALSE(layer.WroteIntoReleasedMemory());
  EXPECT_TRUE(system.MessageBoxes().empty());
}

// A command that the drive takes long for is slept through on its event, however long it takes.
TEST_F(AspiTest, PendingRequestIsWaitedForAsleepOnItsEvent) {
  OpenWithDrive();
  sim::CommandTimes times;
  times.everyMs = 45'000;
  drive.SetCommandTimes(times);
  transport->SetDataBuffer(nullptr, 0);
  const auto before = scheduler.Now();
  const int tests = layer.EventTests();
  EXPECT_EQ(transport->TestUnitReady(), status::kSuccess);
  const auto elapsed = scheduler.Now() - before;
  EXPECT_GE(elapsed, 45'000u);
  EXPECT_LE(elapsed, 46'000u);
  EXPECT_EQ(layer.EventTests(), tests);
  EXPECT_EQ(layer.LiveEvents(), 0u);
}

TEST_F(AspiTest, ProbeInquiryWaitsTenSeconds) {
  AddAdapter().targets[0] = &drive;
  DriveFault silent;
  silent.opcode = 0x12;
  silent.kind = DriveFault::Kind::kSilent;
  drive.AddFault(silent);
  Open();
  EXPECT_EQ(transport->ScanDevices(), 0);
  // From the INQUIRY's arrival at the drive to the end of the scan.
  ASSERT_EQ(drive.Log().size(), 2u);
  ASSERT_EQ(drive.Log()[1].cdb[0], 0x12);
  const auto elapsed = scheduler.Now() - drive.Log()[1].timeMs;
  EXPECT_GE(elapsed, 9'000u);
  EXPECT_LE(elapsed, 11'000u);
}

// The probe's TEST UNIT READY is bounded like its INQUIRY: a target that does not answer it
// holds the scan for 10 seconds, not the named command's hour.
TEST_F(AspiTest, ProbeTestUnitReadyWaitsTenSeconds) {
  AddAdapter().targets[0] = &drive;
  DriveFault silent;
  silent.opcode = 0x00;
  silent.kind = DriveFault::Kind::kSilent;
  drive.AddFault(silent);
  Open();
  EXPECT_EQ(transport->ScanDevices(), 1) << "the INQUIRY after it is answered";
  ASSERT_EQ(drive.Log().size(), 2u);
  ASSERT_EQ(drive.Log()[0].cdb[0], 0x00);
  ASSERT_EQ(drive.Log()[1].cdb[0], 0x12);
  const auto elapsed = drive.Log()[1].timeMs - drive.Log()[0].timeMs;
  EXPECT_GE(elapsed, 9'000u);
  EXPECT_LE(elapsed, 11'000u);
  EXPECT_EQ(layer.PendingRequests(), 0u);
  EXPECT_EQ(transport->AbandonedRequests(), 0u);
  // The name of the command stays for the probe's INQUIRY, as the named command leaves it.
  EXPECT_EQ(transport->CommandName(), "Test Unit Ready");
}

TEST_F(AspiTest, RequestThatCannotBeWithdrawnKeepsItsMemoryUntilTheLayerEndsIt) {
  OpenWithDrive();
  layer.Config().abortIgnored = true;
  DriveFault silent;
  silent.opcode = 0x12;
  silent.kind = DriveFault::Kind::kSilent;
  drive.AddFault(silent);
  const void* pending = nullptr;
  drive.SetCommandHook([&](const uint8_t* cdb, size_t) {
    if (cdb[0] == 0x12) pending = transport->CurrentRequest();
  });
  uint8_t buffer[44];
  std::fill(std::begin(buffer), std::end(buffer), uint8_t{0x5C});
  transport->SetDataBuffer(buffer, sizeof buffer);
  EXPECT_EQ(transport->Inquiry(44), status::kPending);
  EXPECT_EQ(transport->GetErrorText(), "Inquiry Status : Aspi Timeout Error.");
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(transport->AbandonedRequests(), 1u);
  EXPECT_EQ(layer.LiveGlobalBlocks(), 2u);  // request block and staging area
  EXPECT_EQ(layer.LiveEvents(), 1u);
  EXPECT_TRUE(
      std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 0x5C; }));
  EXPECT_FALSE(transport->Busy(0, 0));

  // Still pending: a later request leaves it alone.
  transport->SetDataBuffer(nullptr, 0);
  EXPECT_EQ(transport->TestUnitReady(), status::kSuccess);
  EXPECT_EQ(transport->AbandonedRequests(), 1u);

  // Once the layer has ended it, the next request releases it.
  layer.Config().abortIgnored = false;
  aspi::SrbAbort abort{};
  abort.SRB_Cmd = aspi::kScAbortSrb;
  abort.SRB_ToAbort = const_cast<void*>(pending);
  layer.SendASPI32Command(&abort);
  EXPECT_EQ(transport->TestUnitReady(), status::kSuccess);
  EXPECT_EQ(transport->AbandonedRequests(), 0u);
  EXPECT_EQ(layer.LiveGlobalBlocks(), 0u);
  EXPECT_EQ(layer.LiveEvents(), 0u);
  EXPECT_FALSE(layer.WroteIntoReleasedMemory());
}

TEST_F(AspiTest, AbandonedRequestsAreReleasedAfterTheLibraryAtClose) {
  OpenWithDrive();
  layer.Config().abortIgnored = true;
  DriveFault silent;
  silent.kind = DriveFault::Kind::kSilent;
  drive.AddFault(silent);
  transport->SetDataBuffer(nullptr, 0);
  uint8_t cdb[6] = {};
  EXPECT_EQ(transport->ExecuteCdb6(cdb, 2), status::kPending);
  EXPECT_EQ(transport->AbandonedRequests(), 1u);
  transport->Close();
  EXPECT_FALSE(layer.Loaded());
  EXPECT_EQ(transport->AbandonedRequests(), 0u);
  EXPECT_EQ(layer.LiveGlobalBlocks(), 0u);
  EXPECT_EQ(layer.LiveEvents(), 0u);
}

TEST_F(AspiTest, TransfersBeyondTheStagingAreaAreRefused) {
  OpenWithDrive();
  std::vector<uint8_t> buffer(40000);
  transport->SetDataBuffer(buffer.data(), AspiTransport::kStagingCapacity + 1);
  const size_t before = ExecRequests();
  EXPECT_EQ(transport->SendDiagnostic(0, 33009), status::kBufferTooBig);
  EXPECT_EQ(ExecRequests(), before);
  EXPECT_EQ(transport->GetErrorText(), "Send Diagnostic Status : ASPI Error");
  ASSERT_EQ(system.MessageBoxes().size(), 1u);
  EXPECT_EQ(system.MessageBoxes()[0].text, "Aspi Error : Buffer size is too big.");
  EXPECT_FALSE(transport->Busy(0, 0));

  // The largest staged transfer goes out.
  transport->SetDataBuffer(buffer.data(), AspiTransport::kStagingCapacity);
  EXPECT_EQ(transport->Read10(0, 16, 0, 0), status::kSuccess);
  EXPECT_EQ(layer.Requests().back().srb.SRB_BufLen, AspiTransport::kStagingCapacity);
}

// Every request starts with cleared results: one refused before it reaches the layer leaves no
// text and no sense bytes of the request before it, so a caller that reads the sense codes
// after it (the startup search's unit-attention loop does) sees no stale 28h/29h.
TEST_F(AspiTest, RefusalsBeforeTheLayerLeaveNothingStale) {
  OpenWithDrive();
  transport->SetDataBuffer(nullptr, 0);
  struct Case {
    const char* name;
    bool eventFails;
    bool memoryFails;
    uint8_t status;
  };
  const Case cases[] = {{"no event", true, false, status::kDeviceBusy},
                        {"no memory", false, true, status::kNoMemory}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layer.Config() = {};
    drive.ClearFaults();
    DriveFault fault;
    fault.senseKey = sim::kSenseUnitAttention;
    fault.asc = 0x28;
    fault.times = DriveTransport::kMaxAttempts;
    drive.AddFault(fault);
    ASSERT_EQ(transport->TestUnitReady(), status::kFailure);
    ASSERT_NE(transport->GetErrorText(), "");

    layer.Config().eventCreationFails = c.eventFails;
    layer.Config().globalAllocFails = c.memoryFails;
    EXPECT_EQ(transport->Inquiry(44), c.status);
    EXPECT_EQ(transport->GetErrorText(), "");
    uint8_t asc = 0xFF, ascq = 0xFF;
    transport->GetSenseCodes(asc, ascq);
    EXPECT_EQ(asc, 0);
    EXPECT_EQ(ascq, 0);
    EXPECT_EQ(transport->HostAdapterStatus(), 0);
    EXPECT_EQ(transport->TargetStatus(), 0);
    EXPECT_FALSE(transport->Busy(0, 0));
    EXPECT_EQ(layer.LiveGlobalBlocks(), 0u);
    EXPECT_EQ(layer.LiveEvents(), 0u);
  }
  // A transport without its layer refuses every request the same way.
  layer.Config() = {};
  drive.ClearFaults();
  DriveFault fault;
  fault.asc = 0x29;
  fault.senseKey = sim::kSenseUnitAttention;
  fault.times = DriveTransport::kMaxAttempts;
  drive.AddFault(fault);
  ASSERT_EQ(transport->TestUnitReady(), status::kFailure);
  transport->Close();
  EXPECT_EQ(transport->TestUnitReady(), status::kFailedInit);
  uint8_t asc = 0xFF, ascq = 0xFF;
  transport->GetSenseCodes(asc, ascq);
  EXPECT_EQ(asc, 0);
  EXPECT_EQ(transport->GetErrorText(), "");
}

TEST_F(AspiTest, StatusWithoutATextOfItsOwnShowsTheWarningBox) {
  OpenWithDrive();
  // The adapter takes less than the staging area holds, and says so with SS_BUFFER_TO_BIG.
  layer.Adapters()[0].maxTransferLength = 1024;
  std::vector<uint8_t> buffer(2048);
  transport->SetDataBuffer(buffer.data(), 2048);
  EXPECT_EQ(transport->Read10(16, 1, 0, 0), aspi::kSsBufferTooBig);
  EXPECT_EQ(transport->GetErrorText(), "Read(Group1)(10)(1) Status : ASPI Error");
  ASSERT_EQ(system.MessageBoxes().size(), 1u);
  EXPECT_EQ(system.MessageBoxes()[0].text, "Aspi Error : Buffer size is too big.");
  EXPECT_EQ(system.MessageBoxes()[0].caption, "Firmware Update Utility");
  EXPECT_EQ(system.MessageBoxes()[0].type, 0x30u);
  ASSERT_EQ(system.Beeps().size(), 1u);
  EXPECT_EQ(system.Beeps()[0], 0x30u);
  EXPECT_EQ(layer.LiveGlobalBlocks(), 0u);
}

TEST_F(AspiTest, SelectionThatNamesNoTargetReachesNoDevice) {
  OpenWithDrive();
  transport->SetDataBuffer(nullptr, 0);
  for (uint8_t index : {uint8_t{5}, uint8_t{48}, uint8_t{200}}) {
    SCOPED_TRACE(int{index});
    transport->SelectDevice(index);
    const size_t before = ExecRequests();
    EXPECT_EQ(transport->TestUnitReady(), aspi::kSsNoDevice);
    EXPECT_EQ(transport->GetErrorText(), "Test Unit Ready Status : No Device.");
    EXPECT_EQ(ExecRequests(), before);
  }
  EXPECT_EQ(transport->GetDeviceEntry(49), "");
  transport->SelectDevice(0);
  EXPECT_EQ(transport->TestUnitReady(), status::kSuccess);
}

}  // namespace
}  // namespace fwu
