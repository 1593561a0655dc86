// The licence agreement: the conditions of use and the operating instructions, accepted with
// "Agree" or declined with "Not Agree", Esc or the close box. Shutdown, logoff and suspend are
// refused while it is shown.
#pragma once

#include <string>

#include "platform/dialog_host.h"

namespace fwu {

class LicenseDialog : public DialogHandler {
 public:
  // The licence text in the language of the code page (Japanese for 932).
  explicit LicenseDialog(int codePage);

  // The model string the caption names.
  void SetModelString(std::string model) { modelString_ = std::move(model); }
  const std::string& LicenseText() const { return licenseText_; }
  bool MayClose() const { return mayClose; }

  // 1 when the user agreed, 2 otherwise.
  int Run(DialogHost& host);

  void OnInitDialog(DialogWindow& window) override;
  void OnCommand(DialogWindow& window, int id, int notifyCode) override;
  void OnCancel(DialogWindow& window) override;
  bool OnPaint(DialogWindow& window) override;
  bool PreFilterMessage(DialogWindow& window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        intptr_t& result) override;

 private:
  int codePage_;
  std::string modelString_;
  bool mayClose = false;
  std::string licenseText_;
};

}  // namespace fwu
