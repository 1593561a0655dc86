#include "platform/win32/win_dialog_host.h"

#include "platform/win32/win_dialog_window.h"
#include "platform/win32/windows_api.h"

// After windows.h, which it builds on.
#include <commctrl.h>

namespace fwu::win32 {

// One dialog being shown: its handler, its window, and the dialog shown below it.
struct WinDialogHost::ModalRun {
  DialogHandler& handler;
  WinDialogWindow window;
  ModalRun* below;
};

namespace {

// Messages whose answer a dialog procedure returns itself instead of through DWL_MSGRESULT.
bool AnswersDirectly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return true;
    default:
      return false;
  }
}

// A message answered with a value for its sender: the dialog manager returns DWL_MSGRESULT
// when the procedure returns TRUE. It is set last, so that nothing nested overwrites it.
INT_PTR Answer(HWND window, UINT message, intptr_t answer) {
  if (AnswersDirectly(message)) return static_cast<INT_PTR>(answer);
  ::SetWindowLongA(window, DWL_MSGRESULT, static_cast<LONG>(answer));
  return TRUE;
}

// The dialog manager's rule for the cancel control, kept here so that every system gives the
// handlers the same: while control 2 exists and is disabled, neither Esc nor a close request is a
// cancel command. Windows beeps and sends nothing; Wine sends the command all the same.
bool CancelCommandAccepted(HWND window) {
  HWND cancel = ::GetDlgItem(window, IDCANCEL);
  return cancel == nullptr || ::IsWindowEnabled(cancel);
}

INT_PTR Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  using ModalRun = WinDialogHost::ModalRun;
  ModalRun* run = nullptr;
  if (message == WM_INITDIALOG) {
    run = reinterpret_cast<ModalRun*>(lParam);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(run));
    run->window.Attach(window);
  } else {
    run = reinterpret_cast<ModalRun*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  }
  // Messages before WM_INITDIALOG (WM_SETFONT) have no handler yet.
  if (run == nullptr) return FALSE;
  DialogHandler& handler = run->handler;
  WinDialogWindow& dialog = run->window;

  intptr_t answer = 0;
  if (handler.PreFilterMessage(dialog, message, wParam, lParam, answer)) {
    return Answer(window, message, answer);
  }

  switch (message) {
    case WM_INITDIALOG:
      handler.OnInitDialog(dialog);
      return TRUE;  // the dialog manager puts the focus on the first tab stop
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        if (CancelCommandAccepted(window)) handler.OnCancel(dialog);
      } else {
        handler.OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
      }
      return TRUE;
    case WM_TIMER:
      handler.OnTimer(dialog, static_cast<uint32_t>(wParam));
      return FALSE;
    case WM_CLOSE:
      // Then the default: the cancel command, when control 2 is missing or enabled.
      handler.OnClose(dialog);
      return FALSE;
    case WM_PAINT: {
      dialog.StartPaintMessage();
      bool validated = false;
      try {
        validated = dialog.FinishPaintMessage(handler.OnPaint(dialog));
      } catch (...) {
        dialog.FinishPaintMessage(false);  // a paint it opened is ended all the same
        throw;
      }
      return validated ? TRUE : FALSE;
    }
    case WM_SETCURSOR:
      if (handler.OnSetCursor(dialog)) return Answer(window, message, TRUE);
      return FALSE;
    default:
      return FALSE;
  }
}

// The one dialog procedure of every dialog. Nothing unwinds into the dialog manager: a handler
// that fails leaves the message to the default processing.
INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return Dispatch(window, message, wParam, lParam);
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

WinDialogHost::WinDialogHost() {
  ::InitCommonControls();
}

int WinDialogHost::RunModal(int templateId, DialogHandler& handler) {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  ModalRun run{handler, WinDialogWindow(instance), shown_};
  HWND owner = shown_ != nullptr ? shown_->window.Handle() : nullptr;
  shown_ = &run;
  const INT_PTR result = ::DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), owner,
                                           &DialogProcedure, reinterpret_cast<LPARAM>(&run));
  shown_ = run.below;
  // A dialog that never reached WM_INITDIALOG was not created.
  if (run.window.Handle() == nullptr) return -1;
  return static_cast<int>(result);
}

}  // namespace fwu::win32
