#include "hosts/sim/typical_registries.h"

namespace fwu::sim {

const char kWindowsXpRegistry[] = R"REG(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\atapi]
"Start"=dword:00000000
"Type"=dword:00000001
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\atapi\Parameters]
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\atapi\Parameters\Device0]
"DriverParameter"="DmaDetectionLevel = 0x1;"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\atapi\Parameters\Device1]
"DriverParameter"="DmaDetectionLevel = 0x0;"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\atapi\Parameters\Device2]
"OtherSetting"=dword:00000001

; IDE ATA/ATAPI controllers
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E96A-E325-11CE-BFC1-08002BE10318}]
@="IDE ATA/ATAPI controllers"
"Class"="hdc"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E96A-E325-11CE-BFC1-08002BE10318}\0000]
"DriverDesc"="Standard Dual Channel PCI IDE Controller"
"MatchingDeviceId"="pci\\cc_0101"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E96A-E325-11CE-BFC1-08002BE10318}\0001]
"DriverDesc"="Primary IDE Channel"
"MasterDeviceTimingMode"=dword:00002010
"MasterDeviceTimingModeAllowed"=dword:ffffffff
"MasterIdDataChecksum"=dword:00051c3a
"SlaveDeviceTimingMode"=dword:00000010
"SlaveDeviceTimingModeAllowed"=dword:ffffffff
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E96A-E325-11CE-BFC1-08002BE10318}\0002]
"DriverDesc"="Secondary IDE Channel"
"UserMasterDeviceTimingModeAllowed"=dword:ffffffff
"MasterDeviceTimingMode"=dword:00004010
"MasterDeviceTimingModeAllowed"=dword:ffffffff
"UserSlaveDeviceTimingModeAllowed"=dword:0000001f
"SlaveDeviceTimingMode"=dword:00002010
"SlaveDeviceTimingModeAllowed"=dword:ffffffff
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E96A-E325-11CE-BFC1-08002BE10318}\Properties]
"Security"=hex:01,00,04,90

; DVD/CD-ROM drives: not a disk channel class, left alone
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E965-E325-11CE-BFC1-08002BE10318}]
@="DVD/CD-ROM drives"
"Class"="CDROM"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E965-E325-11CE-BFC1-08002BE10318}\0000]
"MasterDeviceTimingMode"=dword:00002010

; A class key without a "Class" value
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E97D-E325-11CE-BFC1-08002BE10318}\0000]
"MasterDeviceTimingMode"=dword:00002010

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Cdrom]
"Autorun"=dword:00000001
"Start"=dword:00000001

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]
)REG";

const char kWindows98Registry[] = R"REG(
[HKEY_DYN_DATA\Config Manager\Enum\C29A4B60]
"HardWareKey"="ROOT\\*PNP0C01\\0000"
"Status"=hex:0a,60,00,00
[HKEY_DYN_DATA\Config Manager\Enum\C29A6C40]
"HardWareKey"="PCI\\VEN_1234&DEV_5678&SUBSYS_00000000&REV_01\\BUS_00&DEV_07&FUNC_01"
[HKEY_DYN_DATA\Config Manager\Enum\C29B0A20]
"HardWareKey"="SCSI\\KORVATA_DVD-ROM_QK-M48061016\\MF&CHAN1&DEV0"
[HKEY_DYN_DATA\Config Manager\Enum\C29B1E80]
"HardWareKey"="scsi\\OTHER___CD-RW_DRIVE____1.00\\MF&CHAN0&DEV1"
[HKEY_DYN_DATA\Config Manager\Enum\C29B2F00]
"HardWareKey"="SCS"

[HKEY_LOCAL_MACHINE\Enum\SCSI\KORVATA_DVD-ROM_QK-M48061016\MF&CHAN1&DEV0]
"Class"="CDROM"
"DeviceDesc"="KORVATA DVD-ROM QK-M4806"
"AutoInsertNotification"=hex:01
"DMACurrentlyUsed"=hex:01
"CurrentDriveLetterAssignment"="D"
[HKEY_LOCAL_MACHINE\Enum\scsi\OTHER___CD-RW_DRIVE____1.00\MF&CHAN0&DEV1]
"AutoInsertNotification"=hex:01
"DMACurrentlyUsed"=hex:01

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\hdc]
@="Hard disk controllers"
"Installer"="mmci.dll"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\hdc\0000]
"DriverDesc"="PCI Bus Master IDE Controller"
"IDEDMADRIVE0"=hex:01,00,00,00
"IDEDMADRIVE1"=hex:00
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\hdc\0001]
"DriverDesc"="Primary IDE controller (dual fifo)"
"AutoInsertNotificationDrive0"=hex:00
"AutoInsertNotificationDrive1"=hex:01
"IDEDMADRIVE0"=hex:00
"IDEDMADRIVE1"=hex:01
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\hdc\0002]
"DriverDesc"="Secondary IDE controller (dual fifo)"
"IDEDMADRIVE1"=hex:01,02,03,04,05

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\SCSIAdapter]
@="SCSI controllers"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\SCSIAdapter\0000]
"DriverDesc"="PCI SCSI Host Adapter"
"IDEDMADRIVE0"=hex:02

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\CDROM\0000]
"AutoInsertNotification"=hex:01

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]
)REG";

// The values that differ on the same machines after a preparation took effect: every disc-drive
// setting the update needs changed is already as it needs it; what the preparation leaves alone
// (another maker's drive, a flag too long to read, the CD-ROM class) stays as above. Imported
// over the typical registry of the family.
const char kPreparedWindowsXpChanges[] = R"REG(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\atapi\Parameters\Device0]
"DriverParameter"="DmaDetectionLevel = 0x0;"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E96A-E325-11CE-BFC1-08002BE10318}\0001]
"MasterDeviceTimingMode"=dword:00000010
"MasterDeviceTimingModeAllowed"=dword:0000001f
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\{4D36E96A-E325-11CE-BFC1-08002BE10318}\0002]
"UserMasterDeviceTimingModeAllowed"=dword:0000001f
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Cdrom]
"Autorun"=dword:00000000
)REG";

const char kPreparedWindows98Changes[] = R"REG(
[HKEY_LOCAL_MACHINE\Enum\SCSI\KORVATA_DVD-ROM_QK-M48061016\MF&CHAN1&DEV0]
"AutoInsertNotification"=hex:00
"DMACurrentlyUsed"=hex:00
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\hdc\0000]
"IDEDMADRIVE0"=hex:00,00,00,00
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\hdc\0001]
"AutoInsertNotificationDrive1"=hex:00
"IDEDMADRIVE1"=hex:00
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\SCSIAdapter\0000]
"IDEDMADRIVE0"=hex:00
)REG";

const char kWindows64BitSoftware[] = R"REG(
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion]
"ProgramFilesDir"="C:\\Program Files"
"ProgramFilesDir (x86)"="C:\\Program Files (x86)"
[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion]
"ProgramFilesDir"="C:\\Program Files (x86)"
)REG";

}  // namespace fwu::sim
