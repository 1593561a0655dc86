// ASPI for Win32 declarations, written from the published interface's field list.
// The request blocks are byte-packed, as the interface defines them.
#pragma once

#include <cstdint>

namespace fwu::aspi {

// Command codes.
inline constexpr uint8_t kScHaInquiry = 0x00;
inline constexpr uint8_t kScGetDevType = 0x01;
inline constexpr uint8_t kScExecScsiCmd = 0x02;
inline constexpr uint8_t kScAbortSrb = 0x03;
inline constexpr uint8_t kScResetDev = 0x04;

// Request statuses (SRB_Status and the support-info status).
inline constexpr uint8_t kSsPending = 0x00;
inline constexpr uint8_t kSsComp = 0x01;
inline constexpr uint8_t kSsAborted = 0x02;
inline constexpr uint8_t kSsAbortFail = 0x03;
inline constexpr uint8_t kSsErr = 0x04;
inline constexpr uint8_t kSsInvalidCmd = 0x80;
inline constexpr uint8_t kSsInvalidHa = 0x81;
inline constexpr uint8_t kSsNoDevice = 0x82;
inline constexpr uint8_t kSsInvalidSrb = 0xE0;
inline constexpr uint8_t kSsOldManager = 0xE1;
inline constexpr uint8_t kSsBufferAlign = 0xE1;
inline constexpr uint8_t kSsIllegalMode = 0xE2;
inline constexpr uint8_t kSsNoAspi = 0xE3;
inline constexpr uint8_t kSsFailedInit = 0xE4;
inline constexpr uint8_t kSsAspiIsBusy = 0xE5;
inline constexpr uint8_t kSsBufferTooBig = 0xE6;
inline constexpr uint8_t kSsNoAdapters = 0xE8;

// Host adapter statuses (SRB_HaStat).
inline constexpr uint8_t kHaseOk = 0x00;
inline constexpr uint8_t kHaseTimeout = 0x09;         // the transaction timed out
inline constexpr uint8_t kHaseCommandTimeout = 0x0B;  // expired while waiting to be processed
inline constexpr uint8_t kHaseSelTo = 0x11;
inline constexpr uint8_t kHaseDoDu = 0x12;
inline constexpr uint8_t kHaseBusFree = 0x13;
inline constexpr uint8_t kHasePhaseErr = 0x14;

// Flags.
inline constexpr uint8_t kSrbPosting = 0x01;
inline constexpr uint8_t kSrbEnableResidualCount = 0x04;
inline constexpr uint8_t kSrbDirIn = 0x08;
inline constexpr uint8_t kSrbDirOut = 0x10;
inline constexpr uint8_t kSrbEventNotify = 0x40;

inline constexpr int kSenseLen = 14;

#pragma pack(push, 1)

// SRB_HAInquiry: 60 bytes.
struct SrbHaInquiry {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;
  uint8_t HA_SCSI_ID;
  uint8_t HA_ManagerId[16];
  uint8_t HA_Identifier[16];
  uint8_t HA_Unique[16];
  uint16_t HA_Rsvd1;
};

// SRB_ExecSCSICmd: 80 bytes on the 32-bit target.
struct SrbExecScsiCmd {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;
  uint8_t* SRB_BufPointer;
  uint8_t SRB_SenseLen;
  uint8_t SRB_CDBLen;
  uint8_t SRB_HaStat;
  uint8_t SRB_TargStat;
  void* SRB_PostProc;
  uint8_t SRB_Rsvd2[20];
  uint8_t CDBByte[16];
  uint8_t SenseArea[kSenseLen + 2];
};

// SRB_Abort: 12 bytes on the 32-bit target.
struct SrbAbort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
};

// SRB_GDEVBlock: 12 bytes.
struct SrbGetDevType {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint8_t SRB_DeviceType;
  uint8_t SRB_Rsvd1;
};

// Every request block begins with this header.
struct SrbHeader {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
};

#pragma pack(pop)

}  // namespace fwu::aspi
