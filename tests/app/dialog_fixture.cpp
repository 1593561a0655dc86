#include "dialog_fixture.h"

#include "app/notice_dialog.h"
#include "platform/sim/command_log.h"
#include "resources/resource.h"

namespace fwu {

namespace {
constexpr uint8_t kSendDiagnostic = 0x1D;
}

std::vector<std::string> CommandStream(const std::vector<sim::CommandRecord>& log) {
  std::vector<std::string> stream;
  stream.reserve(log.size());
  for (const sim::CommandRecord& record : log) stream.push_back(sim::FormatCommandLine(record));
  return stream;
}

sim::SimMachineOptions MachineWith(std::vector<sim::SimDriveConfig> drives, int codePage,
                                   sim::SimOs os) {
  sim::SimMachineOptions options;
  options.os = os;
  options.codePage = codePage;
  options.drives = std::move(drives);
  return options;
}

DialogFixture::DialogFixture(const sim::SimMachineOptions& options)
    : machine(options), access(machine.System(), machine.Storage(), machine.Aspi()) {
  access.SetUsePassThrough(!sim::IsNineXFamily(options.os));
  for (const NoticeTemplate& notice : NoticeTemplates()) {
    user.OnEvery(notice.templateId, {{0, sim::ScriptedUser::Click(1)}});
  }
  machine.Dialogs().SetUser(&user);
}

std::vector<std::string> DialogFixture::OwnedBoxes() {
  std::vector<std::string> texts;
  for (const sim::MessageBoxCall& call : machine.System().MessageBoxes())
    if (call.owned) texts.push_back(call.text);
  return texts;
}

void DialogFixture::DelayWorkerBy(sim::Millis extraMs) {
  for (size_t i = 0; i < machine.DriveCount(); ++i) {
    machine.Drive(i).SetCommandHook(
        [this, extraMs, delayed = false](const uint8_t* cdb, size_t) mutable {
          // Only the worker's commands: the main thread is simulated thread 0.
          if (delayed || machine.Scheduler().Current() == 0 || cdb[0] != kSendDiagnostic) return;
          delayed = true;
          machine.Scheduler().Sleep(extraMs);
        });
  }
}

}  // namespace fwu
