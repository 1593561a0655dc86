#include "app/license_dialog.h"

#include "app/shutdown_guard.h"
#include "app/text_format.h"
#include "drive/drive_identity.h"
#include "platform/system_services.h"
#include "resources/resource.h"
#include "texts.h"

namespace fwu {

namespace {
constexpr int kIdAgree = 1;
constexpr int kIdNotAgree = 2;
constexpr int kBnClicked = 0;
}  // namespace

LicenseDialog::LicenseDialog(int codePage)
    : codePage_(codePage),
      modelString_(std::string(kDriveModel)),
      licenseText_(FormatEach(Text(TextId::LicenseText, codePage), std::string(kDriveModel))) {}

int LicenseDialog::Run(DialogHost& host) {
  return host.RunModal(IDD_LICENSE, *this);
}

void LicenseDialog::OnInitDialog(DialogWindow& window) {
  window.SetItemText(IDC_LICENSE_TEXT, licenseText_);
}

void LicenseDialog::OnCommand(DialogWindow& window, int id, int notifyCode) {
  if (id != kIdAgree || notifyCode != kBnClicked) return;
  mayClose = true;
  licenseText_ = window.GetItemText(IDC_LICENSE_TEXT);
  window.EndDialog(win::kIdOk);
}

void LicenseDialog::OnCancel(DialogWindow& window) {
  mayClose = true;
  window.EndDialog(win::kIdCancel);
}

bool LicenseDialog::OnPaint(DialogWindow& window) {
  // The caption is English in both languages; the buttons follow the code page.
  window.SetWindowText(FormatEach(EnglishText(TextId::LicenseCaption), modelString_));
  if (codePage_ == kJapaneseCodePage) {
    window.SetItemText(kIdAgree, std::string(Text(TextId::LicenseAgree, codePage_)));
    window.SetItemText(kIdNotAgree, std::string(Text(TextId::LicenseNotAgree, codePage_)));
  }
  return false;
}

bool LicenseDialog::PreFilterMessage(DialogWindow& /*window*/, uint32_t message, uintptr_t wParam,
                                     intptr_t /*lParam*/, intptr_t& result) {
  return !mayClose && RefuseShutdown(message, wParam, result);
}

}  // namespace fwu
