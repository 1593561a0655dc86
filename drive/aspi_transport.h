// Drive commands on the 9x family through the ASPI layer: host adapter inquiry, scan over the
// adapters' targets, and one execute request per command, staged through an aligned buffer and
// waited for up to a time-out in whole seconds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive_transport.h"
#include "platform/aspi_defs.h"
#include "platform/types.h"

namespace fwu {

class SystemServices;
class AspiLayer;
enum class TextId;

class AspiTransport : public DriveTransport {
 public:
  static constexpr int kMaxHostAdapters = 7;
  static constexpr int kMaxTargets = 7;
  static constexpr int kEntryCount = kMaxHostAdapters * kMaxTargets;
  static constexpr uint32_t kDefaultTimeout = 3600;
  static constexpr uint32_t kProbeTimeout = 10;
  static constexpr int64_t kHostAdapterInquiryTimeout = 10;
  // How long a request still pending at its time-out is given to end after SC_ABORT_SRB.
  static constexpr int64_t kAbortWaitSeconds = 5;
  // The waits sleep in whole seconds while more than one is left, then in slices this short, so
  // that they end close to where the calendar time, read in whole seconds, says they end; the
  // host adapter inquiry, which signals no event, is looked at again after each slice.
  static constexpr uint32_t kWaitSliceMs = 10;
  static constexpr size_t kSenseSize = aspi::kSenseLen;
  static_assert(kSenseSize <= kMaxSenseSize);
  static constexpr size_t kStagingSize = 0x8100;
  static constexpr uint32_t kStagingCapacity = kStagingSize - 16;
  static constexpr uint8_t kNoTarget = 0xFF;

  AspiTransport(SystemServices& system, AspiLayer& aspi);
  ~AspiTransport() override;

  void Open() override;
  void Close() override;

  uint8_t ScanDevices() override;
  void SelectDevice(uint8_t index) override;
  uint32_t DefaultTimeoutSeconds() const override { return kDefaultTimeout; }

  // SC_HA_INQUIRY of one adapter: its status (SS_PENDING when it did not end within 10 s) and,
  // on SS_COMP, the adapter's own SCSI id.
  uint8_t QueryHostAdapter(uint8_t adapter, uint8_t& ownId);

  // The identification text of the probed target and the INQUIRY status.
  struct ProbeResult {
    uint8_t status = 0;
    std::string text;
  };
  ProbeResult ProbeTarget();

  // State that tests and diagnostics look at.
  bool Loaded() const { return libraryLoaded_ && getSupportInfoFound_ && sendCommandFound_; }
  bool LibraryLoaded() const { return libraryLoaded_; }
  int HostAdapterCount() const { return hostAdapterCount; }
  uint8_t HostAdapter() const { return hostAdapter; }
  uint8_t TargetId() const { return targetId; }
  uint8_t HostAdapterStatus() const { return hostAdapterStatus; }
  uint8_t TargetStatus() const { return targetStatus; }
  const std::string& CommandName() const { return commandName; }
  bool Busy(uint8_t adapter, uint8_t target) const;
  const void* CurrentRequest() const { return currentRequest; }
  // Requests that outlived their time-out and whose memory still belongs to the ASPI layer.
  size_t AbandonedRequests() const { return abandoned_.size(); }

 protected:
  // The named commands' names go into this transport's error texts.
  void NoteCommandName(const std::string& name) override { commandName = name; }
  // Waits for the request at most `timeoutSeconds` of calendar time.
  uint8_t ExecuteRequest(const uint8_t* cdb, int cdbLength, uint32_t timeoutSeconds) override;

 private:
  // The memory of one execute request: request block, staging area and completion event.
  struct Request {
    aspi::SrbExecScsiCmd* srb = nullptr;
    uint8_t* staging = nullptr;
    Handle event = kNullHandle;
  };

  // Composes the text of a request that ended without reaching the drive, as if the layer had
  // answered it with `status` (its statuses and sense data are already cleared).
  uint8_t RefuseRequest(uint8_t status);
  // SC_ABORT_SRB for a request still pending; true when the layer has ended it in time.
  bool WithdrawRequest(aspi::SrbExecScsiCmd* srb, Handle event);
  // Blocks on the event for one part of a wait of which `secondsLeft` whole seconds are left
  // (none left: only tests it). True when the event was signalled.
  bool WaitForEvent(Handle event, int64_t secondsLeft);
  void ReleaseRequest(Request& request);
  // Releases the abandoned requests that the layer has finished with (all of them once the
  // library is gone).
  void ReapAbandoned(bool all);
  void ShowOpenMessage(TextId text);

  SystemServices& system_;
  AspiLayer& aspi_;

  uint8_t hostAdapter = 0;
  uint8_t targetId = 0;
  uint8_t hostAdapterStatus = 0;
  uint8_t targetStatus = 0;
  const aspi::SrbExecScsiCmd* currentRequest = nullptr;
  std::string commandName;

  bool libraryLoaded_ = false;
  bool getSupportInfoFound_ = false;
  bool sendCommandFound_ = false;
  int hostAdapterCount = 0;
  std::array<std::array<int, kMaxTargets>, kMaxHostAdapters> busy{};
  // Reused by every host adapter inquiry; one that never ended is kept until Close, since the
  // layer may still write into it.
  std::unique_ptr<aspi::SrbHaInquiry> hostAdapterInquiry_;
  std::vector<std::unique_ptr<aspi::SrbHaInquiry>> unfinishedInquiries_;
  std::vector<Request> abandoned_;
};

}  // namespace fwu
