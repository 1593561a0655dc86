#include "app/about_dialog.h"

#include "app/shutdown_guard.h"
#include "drive/drive_identity.h"
#include "platform/system_services.h"
#include "resources/resource.h"

namespace fwu {

namespace {
constexpr int kIdOk = 1;
constexpr int kBnClicked = 0;
}  // namespace

int AboutDialog::Run(DialogHost& host) {
  return host.RunModal(IDD_ABOUT, *this);
}

void AboutDialog::OnInitDialog(DialogWindow& window) {
  window.SetItemText(IDC_UPDATE_VERSION, std::string(kDriveModel));
  window.SetItemText(IDC_CURRENT_VERSION, "");
}

void AboutDialog::OnCommand(DialogWindow& window, int id, int notifyCode) {
  if (id != kIdOk || notifyCode != kBnClicked) return;
  mayClose_ = true;
  window.EndDialog(win::kIdOk);
}

void AboutDialog::OnCancel(DialogWindow& window) {
  mayClose_ = true;
  window.EndDialog(win::kIdCancel);
}

bool AboutDialog::PreFilterMessage(DialogWindow& /*window*/, uint32_t message, uintptr_t wParam,
                                   intptr_t /*lParam*/, intptr_t& result) {
  return !mayClose_ && RefuseShutdown(message, wParam, result);
}

}  // namespace fwu
