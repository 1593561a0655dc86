// FirmwareUpdateApp::RunUpdateRoads: the licence, then either the preparation road (change and
// journal the device configuration, arrange the next start, restart) or the update road (the
// update dialog, then restore, clean up and restart). The program keeps its place across the
// restart only in the registry: the Run value, "Changed", "Korvata_ODD_Add" and the journal.
#include <string>

#include "app/firmware_update_app.h"
#include "app/license_dialog.h"
#include "app/notice_dialog.h"
#include "app/update_dialog.h"
#include "drive/application_name.h"
#include "drive/drive_identity.h"
#include "sysprep/application_profile.h"
#include "sysprep/device_configuration.h"
#include "sysprep/registry_key.h"
#include "texts.h"

namespace fwu {

namespace {

inline constexpr char kRunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\run";
inline constexpr char kVendorKeyPath[] = "Software\\Korvata_ODD";
inline constexpr char kSoftwareKeyPath[] = "Software";
inline constexpr char kVendorAddedValue[] = "Korvata_ODD_Add";
inline constexpr uint32_t kRunValueCapacity = 1024;

}  // namespace

void FirmwareUpdateApp::RunUpdateRoads() {
  SystemServices& system = platform_.system;
  RegistryStore& registry = platform_.registry;
  bool runValueExisted = false;
  bool runKeyUnavailable = false;
  bool vendorKeyPreexisted = false;

  // The Run value: a run the system started after the preparation restart finds it, and takes
  // it away at once so that the program starts only once.
  const std::string modulePath = ModulePath(system);
  const std::string applicationName =
      modulePath.empty() ? std::string(kBuiltApplicationName) : FileTitle(modulePath);
  if (modulePath.empty()) {
    runKeyUnavailable = true;
  } else {
    RegistryKey run(registry);
    if (run.CreateKey(win::kHkeyCurrentUser, kRunKeyPath) != 0) {
      runKeyUnavailable = true;
    } else {
      std::string value(kRunValueCapacity, '\0');
      uint32_t size = kRunValueCapacity;
      if (run.ReadString(value.data(), applicationName.c_str(), size) == 0) {
        runValueExisted = true;
        run.RemoveValue(applicationName.c_str());
        system.Sleep(0);
      }
      run.CloseKey();
    }
  }

  // The licence, unless this run continues one the user already agreed to. Only "Agree" goes
  // on: a dialog that could not be shown is no agreement.
  DialogHost* dialogs = platform_.dialogs;
  if (!runValueExisted) {
    LicenseDialog license(codePage);
    license.SetModelString(std::string(kDriveModel));
    if (dialogs == nullptr || license.Run(*dialogs) != 1) {
      RestoreScreenSaver();
      return;
    }
  }
  if (dialogs == nullptr) {
    RestoreScreenSaver();
    return;
  }

  ApplicationProfile profile(registry, applicationName);

  // Whether the vendor key was there before the program added its own key to it.
  {
    RegistryKey vendor(registry);
    if (vendor.OpenKey(win::kHkeyCurrentUser, kVendorKeyPath, win::kKeyAllAccess) != 0) {
      vendorKeyPreexisted = false;
    } else {
      RegistryKey application(registry);
      if (application.OpenKey(win::kHkeyCurrentUser, profile.ApplicationKeyPath().c_str(),
                              win::kKeyAllAccess) != 0) {
        vendorKeyPreexisted = true;
      } else {
        uint32_t added = 0;
        vendorKeyPreexisted = application.ReadDword(added, kVendorAddedValue) != 0 || added == 1;
      }
    }
  }

  DeviceConfiguration configuration(registry, platform_.restart, isNtFamily, applicationName);

  if (configuration.PrepareDeviceConfiguration(0) != 0) {
    // Preparation road. Only OK goes on to change the system: a notice that could not be shown
    // is no confirmation.
    NoticeDialog confirmation(Notice::kRestartConfirmation, codePage);
    const TextId text = codePage == kJapaneseCodePage && runKeyUnavailable
                            ? TextId::RestartConfirmationManualStart
                            : TextId::RestartConfirmation;
    confirmation.SetNoticeText(std::string(Text(text, codePage)));
    if (confirmation.Run(*dialogs) != 1) {
      RestoreScreenSaver();
      return;
    }

    changeCount = static_cast<int>(profile.ReadChanged());
    configuration.SetChangeCount(changeCount);
    configuration.PrepareDeviceConfiguration(1);
    changeCount = configuration.ChangeCount();
    profile.WriteChanged(static_cast<uint32_t>(changeCount));
    system.Sleep(0);

    if (!runKeyUnavailable) {
      RegistryKey run(registry);
      if (run.OpenKey(win::kHkeyCurrentUser, kRunKeyPath, win::kKeyAllAccess) == 0) {
        // Quoted, so that a path with blanks names this program and no other.
        const std::string command = "\"" + modulePath + "\"";
        run.WriteString(command.c_str(), applicationName.c_str());
        run.CloseKey();
        system.Sleep(0);
      }
    }

    RegistryKey application(registry);
    if (application.OpenKey(win::kHkeyCurrentUser, profile.ApplicationKeyPath().c_str(),
                            win::kKeyAllAccess) == 0) {
      application.WriteDword(vendorKeyPreexisted ? 1 : 0, kVendorAddedValue);
      application.CloseKey();
      system.Sleep(0);
    }

    RestoreScreenSaver();
    configuration.RestartSystem();
    return;
  }

  // Update road.
  changeCount = static_cast<int>(profile.ReadChanged());
  UpdateDialog updateDialog(platform_, access_, changeCount);
  ShowNotice(*dialogs, Notice::kCloseApplications, codePage);
  updateDialog.Run(*dialogs);

  if (updateDialog.ExitCode() != kExitLeaveSystem) {
    configuration.SetChangeCount(changeCount);
    configuration.RestoreDeviceConfiguration();
    system.Sleep(0);
    changeCount = configuration.ChangeCount();

    if (changeCount == 0) {
      // Nothing is outstanding: the program's own data goes, and with it the vendor key when
      // the program made it.
      RegistryKey parent(registry);
      const char* parentPath = vendorKeyPreexisted ? kVendorKeyPath : kSoftwareKeyPath;
      const std::string child = vendorKeyPreexisted ? applicationName : kProfileRegistryKey;
      if (parent.OpenKey(win::kHkeyCurrentUser, parentPath, win::kKeyAllAccess) == 0) {
        // On the 9x family deleting a key removes its subkeys too.
        if (isNtFamily) {
          parent.DeleteTree(child.c_str());
        } else {
          parent.DeleteChild(child.c_str());
        }
        parent.CloseKey();
      }
    } else {
      // The stored count follows the journal, which still holds what could not be put back.
      profile.WriteChanged(static_cast<uint32_t>(changeCount));
    }
    system.Sleep(0);

    RestoreScreenSaver();
    configuration.RestartSystem();
  }
  RestoreScreenSaver();
}

}  // namespace fwu
