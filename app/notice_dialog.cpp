#include "app/notice_dialog.h"

#include <array>

#include "app/shutdown_guard.h"
#include "platform/system_services.h"
#include "resources/resource.h"

namespace fwu {

namespace {

constexpr int kIdOk = 1;
constexpr int kBnClicked = 0;

constexpr std::array kNoticeTemplates{
    NoticeTemplate{Notice::kCloseApplications, false, IDD_NOTICE_CLOSE_APPLICATIONS,
                   IDC_NOTICE_WARNING, false},
    NoticeTemplate{Notice::kCloseApplications, true, IDD_NOTICE_CLOSE_APPLICATIONS_JA,
                   IDC_NOTICE_WARNING_JA, false},
    NoticeTemplate{Notice::kRestartOnCancel, false, IDD_NOTICE_RESTART_ON_CANCEL, IDC_NOTICE_CANCEL,
                   false},
    NoticeTemplate{Notice::kRestartOnCancel, true, IDD_NOTICE_RESTART_ON_CANCEL_JA,
                   IDC_NOTICE_CANCEL_JA, false},
    NoticeTemplate{Notice::kUpdateComplete, false, IDD_NOTICE_UPDATE_COMPLETE, IDC_NOTICE_END,
                   false},
    NoticeTemplate{Notice::kUpdateComplete, true, IDD_NOTICE_UPDATE_COMPLETE_JA, IDC_NOTICE_END_JA,
                   false},
    NoticeTemplate{Notice::kCaution, false, IDD_NOTICE_CAUTION, IDC_NOTICE_START, false},
    NoticeTemplate{Notice::kCaution, true, IDD_NOTICE_CAUTION_JA, IDC_NOTICE_START_JA, false},
    NoticeTemplate{Notice::kRestartConfirmation, false, IDD_NOTICE_RESTART_CONFIRMATION,
                   IDC_NOTICE_REBOOT, true},
    NoticeTemplate{Notice::kRestartConfirmation, true, IDD_NOTICE_RESTART_CONFIRMATION_JA,
                   IDC_NOTICE_REBOOT_JA, true},
};

const NoticeTemplate& TemplateOf(Notice notice, int codePage) {
  const bool japanese = codePage == kJapaneseCodePage;
  for (const NoticeTemplate& entry : kNoticeTemplates)
    if (entry.notice == notice && entry.japanese == japanese) return entry;
  return kNoticeTemplates.front();
}

}  // namespace

std::span<const NoticeTemplate> NoticeTemplates() {
  return kNoticeTemplates;
}

NoticeDialog::NoticeDialog(Notice notice, int codePage) : template_(TemplateOf(notice, codePage)) {}

void NoticeDialog::OnInitDialog(DialogWindow& window) {
  // The template holds the notice's own text; a text the caller gave replaces it.
  if (callerText_) window.SetItemText(template_.textControlId, text_);
  // Captions stay English in both languages.
  window.SetWindowText(std::string(EnglishText(TextId::AppTitle)));
}

void NoticeDialog::OnCommand(DialogWindow& window, int id, int notifyCode) {
  if (notifyCode != kBnClicked) return;
  if (id == kIdOk) {
    mayClose = true;
    text_ = window.GetItemText(template_.textControlId);
    window.EndDialog(win::kIdOk);
  } else if (id == IDC_NOTICE_CANCEL_BUTTON && template_.hasCancel) {
    mayClose = true;
    window.EndDialog(win::kIdCancel);
  }
}

bool NoticeDialog::PreFilterMessage(DialogWindow& /*window*/, uint32_t message, uintptr_t wParam,
                                    intptr_t /*lParam*/, intptr_t& result) {
  return !mayClose && RefuseShutdown(message, wParam, result);
}

int ShowNotice(DialogHost& host, Notice notice, int codePage) {
  NoticeDialog dialog(notice, codePage);
  return dialog.Run(host);
}

}  // namespace fwu
