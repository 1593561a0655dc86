// The small modal notices shown at the turning points of a run: one static text, OK, and for the
// restart confirmation a CANCEL button too. Each notice has an English and a Japanese template;
// one type serves all ten. While a notice is shown the shutdown guard refuses shutdown, logoff
// and suspend; the only ways out are its buttons.
#pragma once

#include <span>
#include <string>

#include "platform/dialog_host.h"
#include "texts.h"

namespace fwu {

enum class Notice {
  kCloseApplications,    // before the update dialog
  kRestartOnCancel,      // on close or CANCEL of the update dialog with changes outstanding
  kUpdateComplete,       // after a successful update
  kCaution,              // before the update starts
  kRestartConfirmation,  // before the configuration is changed; its text is the caller's
};

struct NoticeTemplate {
  Notice notice;
  bool japanese;
  int templateId;
  int textControlId;
  bool hasCancel;  // CANCEL (1006) ends the notice with 2
};

// The ten templates.
std::span<const NoticeTemplate> NoticeTemplates();

class NoticeDialog : public DialogHandler {
 public:
  // The notice's template in the language of the code page (Japanese for 932), with its text.
  NoticeDialog(Notice notice, int codePage);

  int TemplateId() const { return template_.templateId; }
  const NoticeTemplate& Template() const { return template_; }
  // The caller's text before the notice is shown; the text as read back after OK.
  const std::string& NoticeText() const { return text_; }
  // Replaces the template's text before the notice is shown.
  void SetNoticeText(std::string text) {
    text_ = std::move(text);
    callerText_ = true;
  }
  bool MayClose() const { return mayClose; }

  // Shows the notice modally: 1 after OK, 2 after CANCEL.
  int Run(DialogHost& host) { return host.RunModal(template_.templateId, *this); }

  void OnInitDialog(DialogWindow& window) override;
  void OnCommand(DialogWindow& window, int id, int notifyCode) override;
  // Esc does nothing: a notice is left only with its buttons.
  void OnCancel(DialogWindow& /*window*/) override {}
  bool PreFilterMessage(DialogWindow& window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        intptr_t& result) override;

 private:
  const NoticeTemplate& template_;
  std::string text_;
  bool callerText_ = false;
  bool mayClose = false;
};

// Shows a notice in the language of the code page and returns its modal result.
int ShowNotice(DialogHost& host, Notice notice, int codePage);

}  // namespace fwu
