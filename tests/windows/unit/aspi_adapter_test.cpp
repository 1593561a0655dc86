// The ASPI layer of the 9x-family cases over a storage stack: the stand-in storage stack of the
// test build, with what a case cannot make it do (an open or a request that fails, a smaller
// transfer limit) put in front of it.
#include <cstring>
#include <optional>
#include <string>

#include "check.h"
#include "platform/aspi_defs.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/pass_through_aspi_adapter.h"
#include "tests/windows/stand_ins/stand_in_storage_devices.h"

namespace aspi = fwu::aspi;
using fwu::stand_in::PassThroughAspiAdapter;

namespace {

class ScriptedStorage : public fwu::StorageDevices {
 public:
  explicit ScriptedStorage(const std::string& drives) : inner_(drives) {}

  uint32_t GetDriveType(const char* rootPath) override { return inner_.GetDriveType(rootPath); }
  fwu::Handle CreateFile(const char* path, uint32_t access, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flags) override {
    if (refusedOpen != 0 && path[4] == refusedOpen) {
      ::SetLastError(fwu::win::kErrorAccessDenied);
      return fwu::kInvalidHandleValue;
    }
    return inner_.CreateFile(path, access, shareMode, creationDisposition, flags);
  }
  bool DeviceIoControl(fwu::Handle device, uint32_t controlCode, void* inBuffer, uint32_t inSize,
                       void* outBuffer, uint32_t outSize, uint32_t& bytesReturned) override {
    if (controlCode == fwu::win::kIoctlScsiPassThroughDirect && requestError) {
      ::SetLastError(*requestError);
      return false;
    }
    const bool ok = inner_.DeviceIoControl(device, controlCode, inBuffer, inSize, outBuffer,
                                           outSize, bytesReturned);
    if (ok && controlCode == fwu::win::kIoctlScsiGetCapabilities && maxTransfer)
      static_cast<fwu::IoScsiCapabilities*>(outBuffer)->MaximumTransferLength = *maxTransfer;
    return ok;
  }
  bool CloseHandle(fwu::Handle device) override { return inner_.CloseHandle(device); }
  uint32_t GetLastError() override { return inner_.GetLastError(); }

  fwu::sim::SimDrive& Drive(char letter) { return *inner_.DriveAt(letter); }

  char refusedOpen = 0;
  std::optional<uint32_t> requestError;
  std::optional<uint32_t> maxTransfer;

 private:
  fwu::stand_in::StandInStorageDevices inner_;
};

// An SC_EXEC_SCSI_CMD: INQUIRY of 44 bytes into a buffer of 64, told through an event.
struct Request {
  alignas(16) uint8_t data[64];
  aspi::SrbExecScsiCmd srb{};
  HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  explicit Request(uint8_t target, uint8_t opcode = 0x12) {
    std::memset(data, 0xAA, sizeof data);
    srb.SRB_Cmd = aspi::kScExecScsiCmd;
    srb.SRB_Flags = aspi::kSrbDirIn | aspi::kSrbEventNotify;
    srb.SRB_Target = target;
    srb.SRB_BufLen = sizeof data;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = aspi::kSenseLen;
    srb.SRB_CDBLen = 6;
    srb.SRB_PostProc = event;
    srb.CDBByte[0] = opcode;
    if (opcode == 0x12) srb.CDBByte[4] = 44;
  }
  ~Request() { ::CloseHandle(event); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Sends the request and waits for its end; the request status.
  uint8_t Run(PassThroughAspiAdapter& adapter) {
    const uint32_t sent = adapter.SendCommand(&srb);
    if (sent != aspi::kSsPending) return static_cast<uint8_t>(sent);
    if (::WaitForSingleObject(event, 10000) != WAIT_OBJECT_0) return 0xFF;
    return srb.SRB_Status;
  }
};

bool WaitForThreads(PassThroughAspiAdapter& adapter) {
  for (int i = 0; i < 1000 && adapter.RunningThreads() > 0; ++i) ::Sleep(10);
  return adapter.RunningThreads() == 0;
}

aspi::SrbExecScsiCmd* posted = nullptr;
uint8_t postedStatus = 0;
void __cdecl PostRoutine(void* srb) {
  posted = static_cast<aspi::SrbExecScsiCmd*>(srb);
  postedStatus = posted->SRB_Status;
}

}  // namespace

TEST(AdapterPutsTheCdromLettersOnHostAdapterZero) {
  ScriptedStorage storage("F:1018:ir,D:1016:iq");
  storage.maxTransfer = 131072;
  PassThroughAspiAdapter adapter(storage, nullptr);
  CHECK_EQ(adapter.GetSupportInfo(), 0x0101u);
  CHECK_EQ(adapter.Drives().size(), 2u);
  CHECK_EQ(adapter.Drives()[0].letter, 'D');
  CHECK_EQ(adapter.Drives()[0].target, 0);
  CHECK_EQ(adapter.Drives()[1].letter, 'F');
  CHECK_EQ(adapter.Drives()[1].target, 1);

  aspi::SrbHaInquiry inquiry{};
  inquiry.SRB_Cmd = aspi::kScHaInquiry;
  CHECK_EQ(adapter.SendCommand(&inquiry), uint32_t{aspi::kSsComp});
  CHECK_EQ(inquiry.HA_Count, 1);
  CHECK_EQ(inquiry.HA_SCSI_ID, 7);
  CHECK_EQ(std::string(reinterpret_cast<char*>(inquiry.HA_ManagerId), 16),
           std::string("STAND-IN ASPI   "));
  uint32_t maxTransfer = 0;
  std::memcpy(&maxTransfer, inquiry.HA_Unique + 4, 4);
  CHECK_EQ(maxTransfer, 131072u);
  inquiry.SRB_HaId = 1;
  CHECK_EQ(adapter.SendCommand(&inquiry), uint32_t{aspi::kSsInvalidHa});

  // Target 1 is F:, whose drive has 1018.
  Request request(1);
  CHECK_EQ(request.Run(adapter), aspi::kSsComp);
  CHECK_EQ(request.srb.SRB_HaStat, 0);
  CHECK_EQ(request.srb.SRB_TargStat, 0);
  CHECK_EQ(std::string(reinterpret_cast<char*>(request.data) + 32, 4), std::string("1018"));
  // The drive returned 44 of the 64 bytes; the rest of the buffer is as it was.
  CHECK_EQ(request.data[44], 0xAA);
  CHECK_EQ(request.data[63], 0xAA);

  aspi::SrbGetDevType type{};
  type.SRB_Cmd = aspi::kScGetDevType;
  CHECK_EQ(adapter.SendCommand(&type), uint32_t{aspi::kSsComp});
  CHECK_EQ(type.SRB_DeviceType, 5);
  type.SRB_Target = 2;
  CHECK_EQ(adapter.SendCommand(&type), uint32_t{aspi::kSsNoDevice});
}

TEST(AdapterLeavesOffWhatItCannotOpenOrPlace) {
  ScriptedStorage storage(
      "A:1016:iq,B:1016:iq,C:1016:iq,D:1016:iq,E:1016:iq,F:1016:iq,"
      "G:1016:iq,H:1016:iq,K:1018:iq");
  storage.refusedOpen = 'B';
  PassThroughAspiAdapter adapter(storage, nullptr);
  // Seven ids besides the adapter's own: A, C to H; B cannot be opened, K finds no id.
  CHECK_EQ(adapter.Drives().size(), 7u);
  CHECK_EQ(adapter.Drives()[1].letter, 'C');
  CHECK_EQ(adapter.Drives()[6].letter, 'H');
  CHECK_EQ(adapter.Drives()[6].target, 6);
  CHECK_EQ(adapter.Notes().size(), 2u);
}

TEST(AdapterRefusesBadRequestsAtOnce) {
  ScriptedStorage storage("D:1016:iq");
  storage.maxTransfer = 32768;
  PassThroughAspiAdapter adapter(storage, nullptr);
  struct Case {
    const char* what;
    void (*change)(aspi::SrbExecScsiCmd&);
    uint8_t status;
  };
  const Case cases[] = {
      {"no drive at the target", [](aspi::SrbExecScsiCmd& s) { s.SRB_Target = 3; },
       aspi::kSsNoDevice},
      {"LUN 1", [](aspi::SrbExecScsiCmd& s) { s.SRB_Lun = 1; }, aspi::kSsNoDevice},
      {"host adapter 2", [](aspi::SrbExecScsiCmd& s) { s.SRB_HaId = 2; }, aspi::kSsInvalidHa},
      {"both directions", [](aspi::SrbExecScsiCmd& s) { s.SRB_Flags |= aspi::kSrbDirOut; },
       aspi::kSsInvalidSrb},
      {"posting and event", [](aspi::SrbExecScsiCmd& s) { s.SRB_Flags |= aspi::kSrbPosting; },
       aspi::kSsInvalidSrb},
      {"no CDB", [](aspi::SrbExecScsiCmd& s) { s.SRB_CDBLen = 0; }, aspi::kSsInvalidSrb},
      {"CDB of 17", [](aspi::SrbExecScsiCmd& s) { s.SRB_CDBLen = 17; }, aspi::kSsInvalidSrb},
      {"no buffer", [](aspi::SrbExecScsiCmd& s) { s.SRB_BufPointer = nullptr; },
       aspi::kSsInvalidSrb},
      {"beyond the limit", [](aspi::SrbExecScsiCmd& s) { s.SRB_BufLen = 32769; },
       aspi::kSsBufferTooBig},
  };
  for (const Case& c : cases) {
    Request request(0);
    c.change(request.srb);
    const uint32_t sent = adapter.SendCommand(&request.srb);
    if (sent != c.status) ::fwu::wintest::Fail(__FILE__, __LINE__, c.what);
    CHECK_EQ(request.srb.SRB_Status, c.status);
    CHECK_EQ(adapter.PendingRequests(), 0u);
  }
  aspi::SrbHeader other{};
  other.SRB_Cmd = aspi::kScResetDev;
  CHECK_EQ(adapter.SendCommand(&other), uint32_t{aspi::kSsInvalidCmd});
  CHECK_EQ(adapter.SendCommand(nullptr), uint32_t{aspi::kSsInvalidSrb});
}

TEST(AdapterReportsTheDrivesStatusAndSense) {
  ScriptedStorage storage("D:1016:iq");
  PassThroughAspiAdapter adapter(storage, nullptr);
  fwu::sim::DriveFault check;
  check.opcode = 0x12;
  check.asc = 0x44;
  check.ascq = 0x01;
  storage.Drive('D').AddFault(check);
  {
    Request request(0);
    CHECK_EQ(request.Run(adapter), aspi::kSsErr);
    CHECK_EQ(request.srb.SRB_HaStat, 0);
    CHECK_EQ(request.srb.SRB_TargStat, 2);
    CHECK_EQ(request.srb.SenseArea[0] & 0x7F, 0x70);
    CHECK_EQ(request.srb.SenseArea[2] & 0x0F, 4);
    CHECK_EQ(request.srb.SenseArea[12], 0x44);
    CHECK_EQ(request.srb.SenseArea[13], 0x01);
    // SRB_SenseLen bytes: the area's last two bytes stay as they were.
    CHECK_EQ(request.srb.SenseArea[14], 0);
  }
  fwu::sim::DriveFault busy;
  busy.kind = fwu::sim::DriveFault::Kind::kStatus;
  busy.scsiStatus = 0x08;
  storage.Drive('D').AddFault(busy);
  {
    Request request(0, 0x00);
    request.srb.SRB_Flags = aspi::kSrbEventNotify;
    request.srb.SRB_BufLen = 0;
    CHECK_EQ(request.Run(adapter), aspi::kSsErr);
    CHECK_EQ(request.srb.SRB_TargStat, 8);
    CHECK_EQ(request.srb.SenseArea[0], 0);
  }
  // A request the storage driver refuses: the adapter's failure, by what the error says.
  struct Case {
    uint32_t error;
    uint8_t haStat;
  };
  const Case cases[] = {{121, aspi::kHaseTimeout},
                        {31, aspi::kHaseSelTo},
                        {21, aspi::kHaseSelTo},
                        {1117, aspi::kHaseSelTo}};
  for (const Case& c : cases) {
    storage.requestError = c.error;
    Request request(0);
    CHECK_EQ(request.Run(adapter), aspi::kSsErr);
    CHECK_EQ(request.srb.SRB_HaStat, c.haStat);
    CHECK_EQ(request.srb.SRB_TargStat, 0);
    CHECK_EQ(request.data[0], 0xAA);
  }
}

TEST(AdapterPostsToTheRoutineOfTheRequest) {
  ScriptedStorage storage("D:1018:iq");
  PassThroughAspiAdapter adapter(storage, nullptr);
  Request request(0);
  request.srb.SRB_Flags = aspi::kSrbDirIn | aspi::kSrbPosting;
  request.srb.SRB_PostProc = reinterpret_cast<void*>(&PostRoutine);
  posted = nullptr;
  const uint32_t sent = adapter.SendCommand(&request.srb);
  CHECK(sent == aspi::kSsPending);
  CHECK(WaitForThreads(adapter));
  CHECK(posted == &request.srb);
  CHECK_EQ(postedStatus, aspi::kSsComp);
  CHECK_EQ(std::string(reinterpret_cast<char*>(request.data) + 32, 4), std::string("1018"));
}

TEST(AdapterAbortsARequestStillInTheDriver) {
  ScriptedStorage storage("D:1016:iq");
  // A pass-through time-out of one second: the silent drive's request ends in the driver then.
  PassThroughAspiAdapter adapter(storage, nullptr, 1);
  fwu::sim::DriveFault silent;
  silent.kind = fwu::sim::DriveFault::Kind::kSilent;
  silent.times = 2;
  storage.Drive('D').AddFault(silent);

  Request request(0);
  CHECK_EQ(adapter.SendCommand(&request.srb), uint32_t{aspi::kSsPending});
  CHECK_EQ(::WaitForSingleObject(request.event, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  CHECK_EQ(request.srb.SRB_Status, aspi::kSsPending);
  aspi::SrbAbort abort{};
  abort.SRB_Cmd = aspi::kScAbortSrb;
  abort.SRB_ToAbort = &request.srb;
  CHECK_EQ(adapter.SendCommand(&abort), uint32_t{aspi::kSsComp});
  CHECK_EQ(request.srb.SRB_Status, aspi::kSsAborted);
  CHECK_EQ(::WaitForSingleObject(request.event, 0), WAIT_OBJECT_0);
  CHECK_EQ(adapter.PendingRequests(), 0u);
  CHECK_EQ(adapter.SendCommand(&abort), uint32_t{aspi::kSsAbortFail});
  // The owner has its block and buffer back: when the driver gives up, nothing is written.
  std::memset(request.data, 0x55, sizeof request.data);
  CHECK(WaitForThreads(adapter));
  CHECK_EQ(request.srb.SRB_Status, aspi::kSsAborted);
  CHECK_EQ(request.srb.SRB_HaStat, 0);
  CHECK_EQ(request.data[0], 0x55);

  // Not aborted, it ends when the pass-through time-out has passed, as the adapter's time-out.
  Request late(0);
  CHECK_EQ(late.Run(adapter), aspi::kSsErr);
  CHECK_EQ(late.srb.SRB_HaStat, aspi::kHaseTimeout);
}
