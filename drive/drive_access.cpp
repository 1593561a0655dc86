#include "drive/drive_access.h"

namespace fwu {

DriveAccess::DriveAccess(SystemServices& system, StorageDevices& storage, AspiLayer& aspi)
    : aspiTransport_(system, aspi), passThroughTransport_(system, storage) {
  aspiTransport_.Open();
  passThroughTransport_.Open();
}

DriveAccess::~DriveAccess() {
  passThroughTransport_.Close();
  aspiTransport_.Close();
}

DriveTransport& DriveAccess::Selected() {
  if (usePassThrough) return passThroughTransport_;
  return aspiTransport_;
}

uint8_t DriveAccess::ScanDevices() {
  return Selected().ScanDevices();
}

std::string DriveAccess::GetDeviceEntry(int index) {
  return Selected().GetDeviceEntry(index);
}

void DriveAccess::SelectDevice(uint8_t index) {
  Selected().SelectDevice(index);
}

void DriveAccess::SetDataBuffer(uint8_t* buffer, uint32_t length) {
  Selected().SetDataBuffer(buffer, length);
}

void DriveAccess::GetSenseCodes(uint8_t& asc, uint8_t& ascq) {
  Selected().GetSenseCodes(asc, ascq);
}

std::string DriveAccess::GetErrorText() {
  return Selected().GetErrorText();
}

uint8_t DriveAccess::TestUnitReady() {
  return Selected().TestUnitReady();
}

uint8_t DriveAccess::Inquiry(uint8_t allocationLength) {
  return Selected().Inquiry(allocationLength);
}

uint8_t DriveAccess::StartStopUnit(uint8_t start, uint8_t immed, uint8_t loej) {
  return Selected().StartStopUnit(start, immed, loej);
}

uint8_t DriveAccess::ReceiveDiagnosticResults(uint16_t allocationLength) {
  return Selected().ReceiveDiagnosticResults(allocationLength);
}

uint8_t DriveAccess::SendDiagnostic(uint8_t selfTest, uint16_t parameterListLength) {
  return Selected().SendDiagnostic(selfTest, parameterListLength);
}

uint8_t DriveAccess::PreventAllowMediumRemoval(uint8_t prevent) {
  return Selected().PreventAllowMediumRemoval(prevent);
}

uint8_t DriveAccess::Read10(uint32_t lba, uint16_t blockCount, uint8_t fua, uint8_t relAdr) {
  return Selected().Read10(lba, blockCount, fua, relAdr);
}

uint8_t DriveAccess::ExecuteCdb6(uint8_t* cdb, uint32_t timeoutSeconds) {
  return Selected().ExecuteCdb6(cdb, timeoutSeconds);
}

uint8_t DriveAccess::ExecuteCdb10(uint8_t* cdb, uint32_t timeoutSeconds) {
  return Selected().ExecuteCdb10(cdb, timeoutSeconds);
}

uint8_t DriveAccess::ExecuteCdb12(uint8_t* cdb, uint32_t timeoutSeconds) {
  return Selected().ExecuteCdb12(cdb, timeoutSeconds);
}

}  // namespace fwu
