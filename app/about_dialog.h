// The About box of the update dialog: the program's name, version and the model it updates.
#pragma once

#include "platform/dialog_host.h"

namespace fwu {

class AboutDialog : public DialogHandler {
 public:
  // 1 after OK, 2 after Esc or the close box.
  int Run(DialogHost& host);
  bool MayClose() const { return mayClose_; }

  void OnInitDialog(DialogWindow& window) override;
  void OnCommand(DialogWindow& window, int id, int notifyCode) override;
  void OnCancel(DialogWindow& window) override;
  bool PreFilterMessage(DialogWindow& window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        intptr_t& result) override;

 private:
  bool mayClose_ = false;
};

}  // namespace fwu
