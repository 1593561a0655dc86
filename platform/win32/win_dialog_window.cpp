#include "platform/win32/win_dialog_window.h"

#include <cstddef>
#include <vector>

#include "platform/win32/text_conversion.h"

// After windows.h (through the header), which it builds on.
#include <commctrl.h>

namespace fwu::win32 {

namespace {

constexpr int kProgramIconId = 128;

// Windows 95 and NT 4 know MENUITEMINFOA only up to dwTypeData/cch; every later version accepts
// that size too.
constexpr UINT kMenuItemInfoSize = offsetof(MENUITEMINFOA, hbmpItem);

std::string WindowTextOf(HWND window) {
  if (window == nullptr) return {};
  const int length = ::GetWindowTextLengthA(window);
  if (length <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  const int copied = ::GetWindowTextA(window, buffer.data(), length + 1);
  if (copied <= 0) return {};
  return CodePageToUtf8(std::string(buffer.data(), static_cast<size_t>(copied)));
}

}  // namespace

WinDialogWindow::WinDialogWindow(HINSTANCE instance) : instance_(instance) {}

WinDialogWindow::~WinDialogWindow() {
  if (smallIcon_ != nullptr) ::DestroyIcon(smallIcon_);
}

bool WinDialogWindow::FinishPaintMessage(bool handlerPainted) {
  inPaintMessage_ = false;
  if (handlerPainted && !paintOpen_) {
    // The handler drew nothing through us; its paint still validates the update region.
    ::BeginPaint(window_, &paint_);
    paintOpen_ = true;
  }
  if (!paintOpen_) return false;
  ::EndPaint(window_, &paint_);
  paintOpen_ = false;
  return true;
}

void WinDialogWindow::SetWindowText(const std::string& text) {
  ::SetWindowTextA(window_, Utf8ToCodePage(text).c_str());
}

void WinDialogWindow::SetItemText(int id, const std::string& text) {
  ::SetDlgItemTextA(window_, id, Utf8ToCodePage(text).c_str());
}

std::string WinDialogWindow::GetItemText(int id) {
  return WindowTextOf(::GetDlgItem(window_, id));
}

void WinDialogWindow::EnableItem(int id, bool enable) {
  HWND item = ::GetDlgItem(window_, id);
  if (item != nullptr) ::EnableWindow(item, enable ? TRUE : FALSE);
}

void WinDialogWindow::ShowItem(int id, bool show) {
  HWND item = ::GetDlgItem(window_, id);
  if (item != nullptr) ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void WinDialogWindow::SetMenuItemText(int commandId, const std::string& text) {
  HMENU menu = ::GetMenu(window_);
  if (menu == nullptr) return;
  // MIIM_TYPE sets the type and the text together: keep the item's other type flags (its place
  // at the right end of the bar).
  MENUITEMINFOA item{};
  item.cbSize = kMenuItemInfoSize;
  item.fMask = MIIM_TYPE;
  if (!::GetMenuItemInfoA(menu, static_cast<UINT>(commandId), FALSE, &item)) return;
  std::string ansi = Utf8ToCodePage(text);
  item.cbSize = kMenuItemInfoSize;
  item.fMask = MIIM_TYPE;
  item.fType = (item.fType & ~static_cast<UINT>(MFT_BITMAP | MFT_SEPARATOR)) | MFT_STRING;
  item.dwTypeData = ansi.data();
  item.cch = static_cast<UINT>(ansi.size());
  if (::SetMenuItemInfoA(menu, static_cast<UINT>(commandId), FALSE, &item)) ::DrawMenuBar(window_);
}

HICON WinDialogWindow::LargeIcon() {
  if (largeIcon_ == nullptr) largeIcon_ = ::LoadIconA(instance_, MAKEINTRESOURCEA(kProgramIconId));
  return largeIcon_;
}

void WinDialogWindow::SetProgramIcon() {
  if (smallIcon_ == nullptr) {
    smallIcon_ = static_cast<HICON>(::LoadImageA(instance_, MAKEINTRESOURCEA(kProgramIconId),
                                                 IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), 0));
  }
  ::SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LargeIcon()));
  ::SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

void WinDialogWindow::ListReset(int id) {
  ::SendDlgItemMessageA(window_, id, CB_RESETCONTENT, 0, 0);
}

int WinDialogWindow::ListAddString(int id, const std::string& text) {
  const std::string ansi = Utf8ToCodePage(text);
  return static_cast<int>(
      ::SendDlgItemMessageA(window_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ansi.c_str())));
}

int WinDialogWindow::ListGetSelection(int id) {
  // CB_ERR (-1) when nothing is selected.
  return static_cast<int>(::SendDlgItemMessageA(window_, id, CB_GETCURSEL, 0, 0));
}

void WinDialogWindow::ListSetSelection(int id, int index) {
  ::SendDlgItemMessageA(window_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void WinDialogWindow::ProgressSetRange(int id, int low, int high) {
  // PBM_SETRANGE carries 16-bit bounds, all that the common controls of Windows 98 take.
  ::SendDlgItemMessageA(window_, id, PBM_SETRANGE, 0,
                        MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high)));
}

void WinDialogWindow::ProgressSetPosition(int id, int position) {
  ::SendDlgItemMessageA(window_, id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

bool WinDialogWindow::SetTimer(uint32_t timerId, uint32_t milliseconds) {
  return ::SetTimer(window_, timerId, milliseconds, nullptr) != 0;
}

void WinDialogWindow::KillTimer(uint32_t timerId) {
  ::KillTimer(window_, timerId);
}

int WinDialogWindow::MessageBox(const std::string& text, const std::string& caption,
                                uint32_t type) {
  const std::string ansiText = Utf8ToCodePage(text);
  const std::string ansiCaption = Utf8ToCodePage(caption);
  return ::MessageBoxA(window_, ansiText.c_str(), ansiCaption.c_str(), type);
}

void WinDialogWindow::EndDialog(int result) {
  ::EndDialog(window_, result);
}

void WinDialogWindow::Repaint() {
  // The texts live in child controls: they are repainted with the dialog, before this returns.
  ::RedrawWindow(window_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void WinDialogWindow::SetWaitCursor(bool on) {
  ::SetCursor(::LoadCursorA(nullptr, on ? IDC_WAIT : IDC_ARROW));
}

bool WinDialogWindow::IsMinimized() {
  return ::IsIconic(window_) != 0;
}

void WinDialogWindow::DrawIconCentred() {
  HICON icon = LargeIcon();
  if (icon == nullptr) return;
  RECT client{};
  ::GetClientRect(window_, &client);
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  if (inPaintMessage_) {
    if (!paintOpen_) {
      ::BeginPaint(window_, &paint_);
      paintOpen_ = true;
    }
    ::DrawIcon(paint_.hdc, x, y, icon);
    return;
  }
  HDC dc = ::GetDC(window_);
  if (dc == nullptr) return;
  ::DrawIcon(dc, x, y, icon);
  ::ReleaseDC(window_, dc);
}

}  // namespace fwu::win32
