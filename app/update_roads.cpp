// FirmwareUpdateApp::RunUpdateRoads: the licence, then either the preparation road (change and
// journal the device configuration, arrange the next start, restart) or the update road (the
// update dialog, then restore, clean up and restart). The program keeps its place across the
// restart only in the registry: the Run value, "Changed", "Korvata_ODD_Add" and the journal.
// FinishInterruptedRoad puts back what a road cut off after the update left behind.
#include <optional>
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

// The program's own path, and the application name it gives: the built name when the path
// cannot be had or was cut off.
struct ModuleName {
  std::string path;
  bool pathAvailable = false;
  std::string applicationName;
};

ModuleName ReadModuleName(SystemServices& system) {
  ModuleName name;
  name.path = ModulePath(system);
  name.pathAvailable = !name.path.empty();
  name.applicationName =
      name.pathAvailable ? FileTitle(name.path) : std::string(kBuiltApplicationName);
  return name;
}

// Whether the vendor key was there before the program added its own key to it; once the
// application key exists, "Korvata_ODD_Add" tells.
bool ReadVendorKeyPreexisted(RegistryStore& registry, const ApplicationProfile& profile) {
  RegistryKey vendor(registry);
  if (vendor.OpenKey(win::kHkeyCurrentUser, kVendorKeyPath, win::kKeyAllAccess) != 0) return false;
  RegistryKey application(registry);
  if (application.OpenKey(win::kHkeyCurrentUser, profile.ApplicationKeyPath().c_str(),
                          win::kKeyAllAccess) != 0) {
    return true;
  }
  uint32_t added = 0;
  return application.ReadDword(added, kVendorAddedValue) != 0 || added == 1;
}

// True when the application key holds what a preparation leaves: "Changed" or the journal.
bool HasRoadData(RegistryStore& registry, const ApplicationProfile& profile) {
  RegistryKey application(registry);
  if (application.OpenKey(win::kHkeyCurrentUser, profile.ApplicationKeyPath().c_str(),
                          win::kKeyRead) != 0) {
    return false;
  }
  uint32_t size = 0;
  if (registry.RegQueryValueEx(application.GetHandle(), kChangedValue, nullptr, nullptr, &size) ==
      0) {
    return true;
  }
  RegistryKey journal(registry);
  return journal.OpenKey(application.GetHandle(), kJournalSection, win::kKeyRead) == 0;
}

// Deletes the vendor key when it holds nothing at all. The clean-up deletes the program's own
// vendor key last, after everything in it; a run cut off just before leaves it empty.
void RemoveEmptyVendorKey(RegistryStore& registry) {
  RegistryKey vendor(registry);
  if (vendor.OpenKey(win::kHkeyCurrentUser, kVendorKeyPath, win::kKeyRead) != 0 ||
      !vendor.IsEmpty()) {
    return;
  }
  vendor.CloseKey();
  RegistryKey software(registry);
  if (software.OpenKey(win::kHkeyCurrentUser, kSoftwareKeyPath, win::kKeyAllAccess) == 0)
    software.DeleteChild(kProfileRegistryKey);
}

// Takes the Run value named after the program away, when there is one.
void RemoveRunValue(RegistryStore& registry, const std::string& applicationName) {
  RegistryKey run(registry);
  if (run.OpenKey(win::kHkeyCurrentUser, kRunKeyPath, win::kKeyAllAccess) != 0) return;
  uint32_t size = 0;
  if (registry.RegQueryValueEx(run.GetHandle(), applicationName.c_str(), nullptr, nullptr, &size) ==
      0) {
    run.RemoveValue(applicationName.c_str());
  }
}

}  // namespace

void FirmwareUpdateApp::RestoreJournalledChanges(DeviceConfiguration& configuration) {
  configuration.SetChangeCount(changeCount);
  configuration.RestoreDeviceConfiguration();
  platform_.system.Sleep(0);
  // What is outstanding now is what the journal still holds. The count lowered once per
  // restored entry says the same, unless a run was cut off between an entry and the count or
  // the count was edited; only when the journal cannot be read does the count stand alone.
  changeCount = configuration.CountJournalEntries().value_or(configuration.ChangeCount());
}

void FirmwareUpdateApp::CleanUpRoadData(ApplicationProfile& profile, bool vendorKeyPreexisted,
                                        const std::string& applicationName) {
  RegistryStore& registry = platform_.registry;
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
    // A vendor key taken for one that was there before may still be the program's own: a run
    // cut off before it recorded "Korvata_ODD_Add" leaves the key without it. Once it holds
    // nothing, neither subkey nor value, it goes too; nobody's data goes with it.
    if (vendorKeyPreexisted) RemoveEmptyVendorKey(registry);
  } else {
    // The stored count follows the journal, which still holds what could not be put back.
    profile.WriteChanged(static_cast<uint32_t>(changeCount));
  }
  platform_.system.Sleep(0);
}

// A road cut off once the drive was written (the power failed during the worker's last wait,
// the restore or the clean-up) leaves changed settings and its journal behind, and the next
// start finds no drive that needs the update; so does a prepared road whose drive is gone. The
// journalled settings are put back here all the same, with the restart they need, and the road
// ends: its Run value goes, and the program's data once nothing is outstanding.
void FirmwareUpdateApp::FinishInterruptedRoad() {
  RegistryStore& registry = platform_.registry;
  const ModuleName module = ReadModuleName(platform_.system);
  ApplicationProfile profile(registry, module.applicationName);
  if (!HasRoadData(registry, profile)) {
    RemoveEmptyVendorKey(registry);
    return;
  }
  const bool vendorKeyPreexisted = ReadVendorKeyPreexisted(registry, profile);
  if (module.pathAvailable) RemoveRunValue(registry, module.applicationName);
  DeviceConfiguration configuration(registry, platform_.restart, isNtFamily,
                                    module.applicationName);
  changeCount = configuration.ReadOutstandingCount();
  if (configuration.CountJournalEntries().value_or(changeCount) == 0) {
    // Nothing to put back and nothing to restart for: only the program's data is cleared away.
    changeCount = 0;
    CleanUpRoadData(profile, vendorKeyPreexisted, module.applicationName);
    return;
  }
  if (platform_.dialogs != nullptr)
    ShowNotice(*platform_.dialogs, Notice::kRestartOnCancel, codePage);
  RestoreJournalledChanges(configuration);
  CleanUpRoadData(profile, vendorKeyPreexisted, module.applicationName);
  RestoreScreenSaver();
  configuration.RestartSystem();
}

void FirmwareUpdateApp::RunUpdateRoads() {
  SystemServices& system = platform_.system;
  RegistryStore& registry = platform_.registry;
  bool runValueExisted = false;
  bool runKeyUnavailable = false;

  // The Run value: a run the system started after the preparation restart finds it, and takes
  // it away at once so that the program starts only once.
  const ModuleName module = ReadModuleName(system);
  const std::string& modulePath = module.path;
  const std::string& applicationName = module.applicationName;
  if (!module.pathAvailable) {
    runKeyUnavailable = true;
  } else {
    RegistryKey run(registry);
    if (run.CreateKey(win::kHkeyCurrentUser, kRunKeyPath) != 0) {
      runKeyUnavailable = true;
    } else {
      std::string value(kRunValueCapacity, '\0');
      uint32_t size = kRunValueCapacity;
      const int32_t read = run.ReadString(value.data(), applicationName.c_str(), size);
      if (read == 0) {
        runValueExisted = true;
        run.RemoveValue(applicationName.c_str());
        system.Sleep(0);
      } else if (read != static_cast<int32_t>(win::kErrorFileNotFound) &&
                 run.RemoveValue(applicationName.c_str()) == 0) {
        // A value under the program's name that cannot be read (too long, not readable) proves
        // no preparation, so the licence is shown; but left in place it would start the program
        // at every logon once the road is done. The preparation road writes it again when it
        // needs it.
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
  const bool vendorKeyPreexisted = ReadVendorKeyPreexisted(registry, profile);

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

    changeCount = configuration.ReadOutstandingCount();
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
  changeCount = configuration.ReadOutstandingCount();
  UpdateDialog updateDialog(platform_, access_, changeCount);
  ShowNotice(*dialogs, Notice::kCloseApplications, codePage);
  updateDialog.Run(*dialogs);

  if (updateDialog.ExitCode() != kExitLeaveSystem) {
    RestoreJournalledChanges(configuration);
    CleanUpRoadData(profile, vendorKeyPreexisted, applicationName);
    RestoreScreenSaver();
    configuration.RestartSystem();
  }
  RestoreScreenSaver();
}

}  // namespace fwu
