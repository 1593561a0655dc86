// DialogHost over the dialog manager: modal dialogs from the program's compiled templates, one
// dialog procedure for all of them that hands each message to the dialog's handler.
#pragma once

#include "platform/dialog_host.h"

namespace fwu::win32 {

class WinDialogHost : public DialogHost {
 public:
  // Registers the common controls' classes (the progress bar) before any dialog is made.
  WinDialogHost();
  WinDialogHost(const WinDialogHost&) = delete;
  WinDialogHost& operator=(const WinDialogHost&) = delete;

  int RunModal(int templateId, DialogHandler& handler) override;

  struct ModalRun;

 private:
  ModalRun* shown_ = nullptr;  // the innermost dialog shown now; it links to the one below
};

}  // namespace fwu::win32
