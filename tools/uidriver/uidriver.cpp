// Acts as the user of a Windows program: waits for a top-level window by caption, lists its
// controls and their texts, presses a button and saves a picture of the window. Every wait has a
// time-out. Texts are written as UTF-8 with CR, LF, TAB and backslash escaped as in a C string.
//
//   uidriver wait CAPTION MILLISECONDS      exit 0 when the window is shown, 1 at the time-out
//   uidriver gone CAPTION MILLISECONDS      exit 0 when no such window is left, 1 at the time-out
//   uidriver count CAPTION                  prints how many visible windows have the caption
//   uidriver texts CAPTION                  prints "CLASS<TAB>ID<TAB>FLAGS<TAB>TEXT" per control
//   uidriver press CAPTION BUTTON           BUTTON is a control id or the button's text; then
//                                           waits up to 10 seconds for the window to close
//   uidriver shot CAPTION FILE.png          picture of the window as it is on the screen
//   uidriver screen FILE.png                picture of the whole screen
//   uidriver list                           captions of all visible top-level windows
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "tools/uidriver/screen_picture.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

constexpr DWORD kPollMilliseconds = 50;

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), needed,
                      nullptr, nullptr);
  return out;
}

void Write(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

void Fail(const std::string& text) {
  DWORD written = 0;
  const std::string line = "uidriver: " + text + "\n";
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

std::string Escaped(const std::wstring& text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::wstring TextOf(HWND window) {
  // WM_GETTEXT reaches controls of other processes too; a time-out keeps a hung one from
  // stopping the Wine cases.
  wchar_t buffer[4096] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG, 2000, &copied)) {
    return {};
  }
  buffer[4095] = L'\0';
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

struct Search {
  std::wstring caption;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  if (!IsWindowVisible(window)) return TRUE;
  if (search->caption.empty() || TextOf(window) == search->caption) search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> FindWindows(const std::wstring& caption) {
  Search search{caption, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM parameter) {
  reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
  return TRUE;
}

std::vector<HWND> ChildrenOf(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

HWND FindOne(const std::wstring& caption) {
  auto windows = FindWindows(caption);
  if (windows.empty()) {
    Fail("no window with the caption " + ToUtf8(caption));
    return nullptr;
  }
  return windows.front();
}

bool WaitFor(const std::wstring& caption, DWORD timeout, bool present) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (FindWindows(caption).empty() != present) return true;
    if (GetTickCount() - start >= timeout) return false;
    Sleep(kPollMilliseconds);
  }
}

std::wstring WithoutMnemonic(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c != L'&') out += c;
  return out;
}

int Press(const std::wstring& caption, const std::wstring& button) {
  HWND window = FindOne(caption);
  if (window == nullptr) return 1;
  wchar_t* end = nullptr;
  const long id = std::wcstol(button.c_str(), &end, 10);
  const bool byId = end != button.c_str() && *end == L'\0';
  for (HWND child : ChildrenOf(window)) {
    const bool match = byId ? GetDlgCtrlID(child) == id
                            : WithoutMnemonic(TextOf(child)) == WithoutMnemonic(button);
    if (!match) continue;
    if (!IsWindowEnabled(child)) {
      Fail("the button " + ToUtf8(button) + " is disabled");
      return 1;
    }
    // What a click makes the button send to its dialog.
    PostMessageW(GetParent(child), WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(child)), BN_CLICKED),
                 reinterpret_cast<LPARAM>(child));
    // A button that ends its window: wait until that very window is gone, so that a next window
    // with the same caption is not taken for it.
    const DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window) && GetTickCount() - start < 10000)
      Sleep(kPollMilliseconds);
    return 0;
  }
  Fail("no button " + ToUtf8(button) + " in " + ToUtf8(caption));
  return 1;
}

int Texts(const std::wstring& caption) {
  HWND window = FindOne(caption);
  if (window == nullptr) return 1;
  Write("window\t0\tv\t" + Escaped(TextOf(window)) + "\n");
  for (HWND child : ChildrenOf(window)) {
    std::string flags;
    flags += IsWindowVisible(child) ? 'v' : '-';
    flags += IsWindowEnabled(child) ? 'e' : '-';
    Write(ToUtf8(ClassOf(child)) + "\t" + std::to_string(GetDlgCtrlID(child)) + "\t" + flags +
          "\t" + Escaped(TextOf(child)) + "\n");
  }
  return 0;
}

// Copies a rectangle of the screen, as the user sees it, into a PNG file.
int Capture(const RECT& area, const std::wstring& path) {
  const std::string error =
      fwu::tools::SaveScreenPicture(area.left, area.top, area.right, area.bottom, path);
  if (error.empty()) return 0;
  Fail(error + ": " + ToUtf8(path));
  return 1;
}

int Shot(const std::wstring& caption, const std::wstring& path) {
  HWND window = FindOne(caption);
  if (window == nullptr) return 1;
  SetForegroundWindow(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);  // let the program finish painting
  RECT area{};
  GetWindowRect(window, &area);
  return Capture(area, path);
}

int Screen(const std::wstring& path) {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return Capture(area, path);
}

int List() {
  for (HWND window : FindWindows(L"")) Write(Escaped(TextOf(window)) + "\n");
  return 0;
}

DWORD Milliseconds(const std::wstring& text) {
  return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
}

int Usage() {
  Fail(
      "usage: uidriver wait|gone CAPTION MS | count|texts CAPTION | press CAPTION BUTTON | "
      "shot CAPTION FILE | screen FILE | list");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];
  const auto arg = [&](int i) { return i < argc ? std::wstring(argv[i]) : std::wstring(); };
  if (command == L"wait" && argc == 4) return WaitFor(arg(2), Milliseconds(arg(3)), true) ? 0 : 1;
  if (command == L"gone" && argc == 4) return WaitFor(arg(2), Milliseconds(arg(3)), false) ? 0 : 1;
  if (command == L"count" && argc == 3) {
    Write(std::to_string(FindWindows(arg(2)).size()) + "\n");
    return 0;
  }
  if (command == L"texts" && argc == 3) return Texts(arg(2));
  if (command == L"press" && argc == 4) return Press(arg(2), arg(3));
  if (command == L"shot" && argc == 4) return Shot(arg(2), arg(3));
  if (command == L"screen" && argc == 3) return Screen(arg(2));
  if (command == L"list" && argc == 2) return List();
  return Usage();
}
