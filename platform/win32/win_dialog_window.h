// DialogWindow over a dialog's window handle: texts converted between UTF-8 and the ANSI code
// page at each call, controls reached through their own messages, only functions that Windows 98
// has (the A functions, the common controls' progress bar, the old MENUITEMINFO layout).
#pragma once

#include "platform/dialog_host.h"
#include "platform/win32/windows_api.h"

namespace fwu::win32 {

class WinDialogWindow : public DialogWindow {
 public:
  // `instance` holds the program's icon (resource 128).
  explicit WinDialogWindow(HINSTANCE instance);
  ~WinDialogWindow() override;
  WinDialogWindow(const WinDialogWindow&) = delete;
  WinDialogWindow& operator=(const WinDialogWindow&) = delete;

  // The dialog's window, from its WM_INITDIALOG on; null before.
  HWND Handle() const { return window_; }
  void Attach(HWND window) { window_ = window; }

  // Around the handler's WM_PAINT: DrawIconCentred paints into the update region then (the
  // window's paint is opened on first use). Finish returns whether the update region was
  // validated here, so that the default painting must not run.
  void StartPaintMessage() { inPaintMessage_ = true; }
  bool FinishPaintMessage(bool handlerPainted);

  void SetWindowText(const std::string& text) override;
  void SetItemText(int id, const std::string& text) override;
  std::string GetItemText(int id) override;
  void EnableItem(int id, bool enable) override;
  void ShowItem(int id, bool show) override;
  void SetMenuItemText(int commandId, const std::string& text) override;
  void SetProgramIcon() override;

  void ListReset(int id) override;
  int ListAddString(int id, const std::string& text) override;
  int ListGetSelection(int id) override;
  void ListSetSelection(int id, int index) override;

  void ProgressSetRange(int id, int low, int high) override;
  void ProgressSetPosition(int id, int position) override;

  bool SetTimer(uint32_t timerId, uint32_t milliseconds) override;
  void KillTimer(uint32_t timerId) override;

  int MessageBox(const std::string& text, const std::string& caption, uint32_t type) override;
  void EndDialog(int result) override;
  void Repaint() override;
  void SetWaitCursor(bool on) override;
  bool IsMinimized() override;
  void DrawIconCentred() override;

 private:
  HICON LargeIcon();

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HICON largeIcon_ = nullptr;  // shared: LoadIconA's icons are the system's to free
  HICON smallIcon_ = nullptr;  // own: freed once the window is gone
  bool inPaintMessage_ = false;
  bool paintOpen_ = false;
  PAINTSTRUCT paint_{};
};

}  // namespace fwu::win32
