// Acts as the user of a Windows program: waits for a top-level window, lists its controls and
// their texts, presses a button, types a key, sends it a message a system would send, and saves a
// picture of it. Every wait has a time-out. Texts are written as UTF-8 with CR, LF, TAB and
// backslash escaped as in a C string.
//
// WINDOW is a caption, or a caption and a control id as "CAPTION@ID": a window with that caption
// that holds a control with that id (notices and message boxes share one caption).
//
//   uidriver wait WINDOW MILLISECONDS       exit 0 when the window is shown, 1 at the time-out
//   uidriver gone WINDOW MILLISECONDS       exit 0 when no such window is left, 1 at the time-out
//   uidriver count WINDOW                   prints how many visible windows match
//   uidriver texts WINDOW                   prints "CLASS<TAB>ID<TAB>FLAGS<TAB>TEXT" per control;
//                                           FLAGS: v visible, e enabled
//   uidriver text WINDOW ID                 prints the text of one control
//   uidriver waittext WINDOW ID TEXT MS     exit 0 when the control shows TEXT (escaped as
//                                           printed), 1 at the time-out
//   uidriver progress WINDOW ID             prints the position of a progress bar
//   uidriver select WINDOW ID INDEX         selects entry INDEX (from 0) of a drop-down list as
//                                           the user's choice does: the list shows it and tells
//                                           its dialog the selection changed
//   uidriver press WINDOW BUTTON            BUTTON is a control id or the button's text; then
//                                           waits up to 10 seconds for the window to close
//   uidriver click WINDOW BUTTON            the same, without waiting for the window to close
//   uidriver key WINDOW KEY                 types KEY (enter, esc, tab) into the window as the
//                                           keyboard would, then waits up to 2 seconds for it
//                                           to close; exit 0 either way
//   uidriver send WINDOW MESSAGE WPARAM     sends the message (WM_QUERYENDSESSION, WM_ENDSESSION,
//                                           WM_POWERBROADCAST, WM_POWER, WM_CLOSE or a number)
//                                           with lParam 0 and prints the answer in hexadecimal
//   uidriver post WINDOW MESSAGE WPARAM LPARAM [COUNT]
//                                           posts the message (WM_COMMAND, WM_TIMER, WM_CLOSE,
//                                           WM_SYSCOMMAND or a number; WPARAM may be SC_CLOSE),
//                                           as another program may; COUNT times in a row
//   uidriver notify WINDOW ID CODE          sends the dialog the notification CODE (BN_CLICKED,
//                                           CBN_SELCHANGE, LBN_SELCHANGE or a number) of its
//                                           control ID, enabled or not
//   uidriver movesel WINDOW ID INDEX        moves the selection of drop-down list ID to INDEX
//                                           without a notification
//   uidriver shot WINDOW FILE.png           picture of the window as it is on the screen
//   uidriver screen FILE.png                picture of the whole screen
//   uidriver list                           captions of all visible top-level windows
//   uidriver exitcode PROGRAM.exe MS        waits for the running process of that file name to
//                                           end and prints its exit status ("none", exit 1,
//                                           when none runs)
//   uidriver watch FILE                     a hidden window that, like any other application,
//                                           is asked to end the session at a shutdown or
//                                           restart: writes "ready", then each query and the
//                                           end itself as lines to FILE, and ends with the
//                                           session; it never refuses
#include <cstdint>
#include <cstdio>
#include <cstring>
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
// After windows.h, which they need.
#include <commctrl.h>
#include <tlhelp32.h>

namespace {

constexpr DWORD kPollMilliseconds = 50;
constexpr UINT kMessageTimeoutMs = 5000;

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

std::string Hex(DWORD_PTR value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(value));
  return buffer;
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

BOOL CALLBACK CollectChild(HWND window, LPARAM parameter) {
  reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
  return TRUE;
}

std::vector<HWND> ChildrenOf(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

HWND ControlOf(HWND window, int id) {
  for (HWND child : ChildrenOf(window))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

// "CAPTION" or "CAPTION@ID".
struct Selector {
  std::wstring caption;
  bool anyCaption = false;
  bool byControl = false;
  int control = 0;

  explicit Selector(const std::wstring& text) : caption(text) {
    const size_t at = text.rfind(L'@');
    if (at == std::wstring::npos) return;
    wchar_t* end = nullptr;
    const long id = std::wcstol(text.c_str() + at + 1, &end, 10);
    if (end == text.c_str() + at + 1 || *end != L'\0') return;
    caption = text.substr(0, at);
    byControl = true;
    control = static_cast<int>(id);
  }
  std::string Name() const {
    return ToUtf8(caption) + (byControl ? "@" + std::to_string(control) : "");
  }
  bool Matches(HWND window) const {
    if (!anyCaption && TextOf(window) != caption) return false;
    return !byControl || ControlOf(window, control) != nullptr;
  }
};

struct Search {
  const Selector* selector;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  if (!IsWindowVisible(window)) return TRUE;
  if (search->selector->Matches(window)) search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> FindWindows(const Selector& selector) {
  Search search{&selector, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindOne(const Selector& selector) {
  auto windows = FindWindows(selector);
  if (windows.empty()) {
    Fail("no window " + selector.Name());
    return nullptr;
  }
  return windows.front();
}

bool WaitFor(const Selector& selector, DWORD timeout, bool present) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (FindWindows(selector).empty() != present) return true;
    if (GetTickCount() - start >= timeout) return false;
    Sleep(kPollMilliseconds);
  }
}

// Waits until that very window is gone, so that a next window with the same caption is not
// taken for it; true when it went.
bool WaitUntilClosed(HWND window, DWORD timeout) {
  const DWORD start = GetTickCount();
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - start >= timeout) return false;
    Sleep(kPollMilliseconds);
  }
  return true;
}

std::wstring WithoutMnemonic(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c != L'&') out += c;
  return out;
}

int Press(const Selector& selector, const std::wstring& button, bool waitForClose) {
  HWND window = FindOne(selector);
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
    if (waitForClose) WaitUntilClosed(window, 10000);
    return 0;
  }
  Fail("no button " + ToUtf8(button) + " in " + selector.Name());
  return 1;
}

// The key as the keyboard types it: the window comes to the front, and the key goes down and up
// in the system's input, to whichever control has the focus.
int Key(const Selector& selector, const std::wstring& name) {
  WORD key = 0;
  if (name == L"enter") key = VK_RETURN;
  if (name == L"esc") key = VK_ESCAPE;
  if (name == L"tab") key = VK_TAB;
  if (key == 0) {
    Fail("unknown key " + ToUtf8(name));
    return 2;
  }
  HWND window = FindOne(selector);
  if (window == nullptr) return 1;
  SetForegroundWindow(window);
  Sleep(200);
  INPUT input[2] = {};
  input[0].type = INPUT_KEYBOARD;
  input[0].ki.wVk = key;
  input[1] = input[0];
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  if (SendInput(2, input, sizeof(INPUT)) != 2) {
    Fail("the key could not be typed");
    return 1;
  }
  WaitUntilClosed(window, 2000);
  return 0;
}

int Send(const Selector& selector, const std::wstring& message, const std::wstring& wParam) {
  struct Named {
    const wchar_t* name;
    UINT message;
  };
  static constexpr Named kMessages[] = {{L"WM_QUERYENDSESSION", WM_QUERYENDSESSION},
                                        {L"WM_ENDSESSION", WM_ENDSESSION},
                                        {L"WM_POWERBROADCAST", WM_POWERBROADCAST},
                                        {L"WM_POWER", WM_POWER},
                                        {L"WM_CLOSE", WM_CLOSE}};
  UINT number = static_cast<UINT>(std::wcstoul(message.c_str(), nullptr, 0));
  for (const Named& named : kMessages)
    if (message == named.name) number = named.message;
  if (number == 0) {
    Fail("unknown message " + ToUtf8(message));
    return 2;
  }
  HWND window = FindOne(selector);
  if (window == nullptr) return 1;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, number, std::wcstoul(wParam.c_str(), nullptr, 0), 0,
                           SMTO_ABORTIFHUNG, kMessageTimeoutMs, &answer)) {
    Fail("no answer to " + ToUtf8(message));
    return 1;
  }
  Write(Hex(answer) + "\n");
  return 0;
}

// Messages and notification codes by name, for forging what a control or the system would
// send; any other name is taken as a number.
UINT Number(const std::wstring& text) {
  struct Named {
    const wchar_t* name;
    UINT value;
  };
  static constexpr Named kNames[] = {
      {L"WM_COMMAND", WM_COMMAND},       {L"WM_TIMER", WM_TIMER},
      {L"WM_CLOSE", WM_CLOSE},           {L"WM_SYSCOMMAND", WM_SYSCOMMAND},
      {L"SC_CLOSE", SC_CLOSE},           {L"BN_CLICKED", BN_CLICKED},
      {L"CBN_SELCHANGE", CBN_SELCHANGE}, {L"LBN_SELCHANGE", LBN_SELCHANGE}};
  for (const Named& named : kNames)
    if (text == named.name) return named.value;
  return static_cast<UINT>(std::wcstoul(text.c_str(), nullptr, 0));
}

// Another program's message, queued for the window's thread.
int Post(const Selector& selector, const std::wstring& message, const std::wstring& wParam,
         const std::wstring& lParam, const std::wstring& count) {
  const UINT number = Number(message);
  if (number == 0) {
    Fail("unknown message " + ToUtf8(message));
    return 2;
  }
  HWND window = FindOne(selector);
  if (window == nullptr) return 1;
  const unsigned long times = count.empty() ? 1 : std::wcstoul(count.c_str(), nullptr, 10);
  for (unsigned long i = 0; i < times; ++i) {
    if (!PostMessageW(window, number, static_cast<WPARAM>(Number(wParam)),
                      static_cast<LPARAM>(std::wcstol(lParam.c_str(), nullptr, 0)))) {
      Fail("the message could not be posted");
      return 1;
    }
  }
  return 0;
}

// A control's notification as the control itself sends it to its dialog: WM_COMMAND with the
// control's id and the code, and the control's window as lParam. The control may be disabled:
// another program's message reaches the dialog all the same.
int Notify(const Selector& selector, const std::wstring& id, const std::wstring& code) {
  HWND window = FindOne(selector);
  if (window == nullptr) return 1;
  const int control = static_cast<int>(std::wcstol(id.c_str(), nullptr, 10));
  const WPARAM wParam = MAKEWPARAM(control, Number(code));
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_COMMAND, wParam,
                           reinterpret_cast<LPARAM>(ControlOf(window, control)), SMTO_ABORTIFHUNG,
                           kMessageTimeoutMs, &answer)) {
    Fail("no answer to the notification");
    return 1;
  }
  return 0;
}

HWND FindControl(const Selector& selector, const std::wstring& id);

// Moves a drop-down list's selection as another program would (CB_SETCURSEL sends no
// notification of its own).
int SelectItem(const Selector& selector, const std::wstring& id, const std::wstring& index) {
  HWND control = FindControl(selector, id);
  if (control == nullptr) return 1;
  const LRESULT result = SendMessageW(
      control, CB_SETCURSEL, static_cast<WPARAM>(std::wcstol(index.c_str(), nullptr, 10)), 0);
  if (result == CB_ERR) {
    Fail("no such entry");
    return 1;
  }
  return 0;
}

int Texts(const Selector& selector) {
  HWND window = FindOne(selector);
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

HWND FindControl(const Selector& selector, const std::wstring& id) {
  HWND window = FindOne(selector);
  if (window == nullptr) return nullptr;
  HWND control = ControlOf(window, static_cast<int>(std::wcstol(id.c_str(), nullptr, 10)));
  if (control == nullptr) Fail("no control " + ToUtf8(id) + " in " + selector.Name());
  return control;
}

int Text(const Selector& selector, const std::wstring& id) {
  HWND control = FindControl(selector, id);
  if (control == nullptr) return 1;
  Write(Escaped(TextOf(control)) + "\n");
  return 0;
}

int WaitText(const Selector& selector, const std::wstring& id, const std::wstring& text,
             DWORD timeout) {
  const std::string wanted = ToUtf8(text);
  const DWORD start = GetTickCount();
  for (;;) {
    auto windows = FindWindows(selector);
    if (!windows.empty()) {
      HWND control =
          ControlOf(windows.front(), static_cast<int>(std::wcstol(id.c_str(), nullptr, 10)));
      if (control != nullptr && Escaped(TextOf(control)) == wanted) return 0;
    }
    if (GetTickCount() - start >= timeout) return 1;
    Sleep(kPollMilliseconds);
  }
}

int Progress(const Selector& selector, const std::wstring& id) {
  HWND control = FindControl(selector, id);
  if (control == nullptr) return 1;
  DWORD_PTR position = 0;
  if (!SendMessageTimeoutW(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                           &position)) {
    Fail("the progress bar does not answer");
    return 1;
  }
  Write(std::to_string(position) + "\n");
  return 0;
}

int Select(const Selector& selector, const std::wstring& id, const std::wstring& index) {
  HWND control = FindControl(selector, id);
  if (control == nullptr) return 1;
  if (!IsWindowEnabled(control)) {
    Fail("the list " + ToUtf8(id) + " is disabled");
    return 1;
  }
  const long entry = std::wcstol(index.c_str(), nullptr, 10);
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(control, CB_SETCURSEL, static_cast<WPARAM>(entry), 0, SMTO_ABORTIFHUNG,
                           kMessageTimeoutMs, &result) ||
      static_cast<LRESULT>(result) == CB_ERR) {
    Fail("the list has no entry " + ToUtf8(index));
    return 1;
  }
  // A choice in a closed drop-down list notifies the dialog as CBN_SELCHANGE.
  PostMessageW(GetParent(control), WM_COMMAND,
               MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(control));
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

int Shot(const Selector& selector, const std::wstring& path) {
  HWND window = FindOne(selector);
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
  Selector all(L"");
  all.anyCaption = true;
  for (HWND window : FindWindows(all)) Write(Escaped(TextOf(window)) + "\n");
  return 0;
}

DWORD Milliseconds(const std::wstring& text) {
  return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
}

// The process of that file name (without regard to case) that started last, or 0.
DWORD FindProcess(const std::wstring& file) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD found = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (lstrcmpiW(entry.szExeFile, file.c_str()) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

int ExitCode(const std::wstring& file, DWORD timeout) {
  const DWORD id = FindProcess(file);
  HANDLE process =
      id == 0 ? nullptr : OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
  if (process == nullptr) {
    Write("none\n");
    return 1;
  }
  DWORD status = 0;
  const bool ended = WaitForSingleObject(process, timeout) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process, &status);
  CloseHandle(process);
  if (!ended) {
    Fail(ToUtf8(file) + " is still running");
    return 1;
  }
  Write(std::to_string(status) + "\n");
  return 0;
}

HANDLE watchLog = INVALID_HANDLE_VALUE;

void WatchNote(const char* line) {
  DWORD written = 0;
  WriteFile(watchLog, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  FlushFileBuffers(watchLog);
}

LRESULT CALLBACK WatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) {
    WatchNote("query-end-session\n");
    return TRUE;
  }
  if (message == WM_ENDSESSION) {
    WatchNote(wParam ? "end-session\n" : "end-session cancelled\n");
    if (wParam) ExitProcess(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int Watch(const std::wstring& path) {
  watchLog = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (watchLog == INVALID_HANDLE_VALUE) {
    Fail("cannot write " + ToUtf8(path));
    return 1;
  }
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WatchProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"FwuSessionWatch";
  if (RegisterClassW(&windowClass) == 0 ||
      CreateWindowW(L"FwuSessionWatch", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                    windowClass.hInstance, nullptr) == nullptr) {
    Fail("cannot make the watching window");
    return 1;
  }
  WatchNote("ready\n");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

int Usage() {
  Fail(
      "usage: uidriver wait|gone WINDOW MS | count|texts WINDOW | text|progress WINDOW ID | "
      "waittext WINDOW ID TEXT MS | press|click WINDOW BUTTON | key WINDOW enter|esc|tab | "
      "send WINDOW MESSAGE WPARAM | post WINDOW MESSAGE WPARAM LPARAM [COUNT] | "
      "notify WINDOW ID CODE | select WINDOW ID INDEX | shot WINDOW FILE | screen FILE | list | "
      "exitcode PROGRAM MS | watch FILE");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];
  const auto arg = [&](int i) { return i < argc ? std::wstring(argv[i]) : std::wstring(); };
  const Selector window(arg(2));
  if (command == L"wait" && argc == 4) return WaitFor(window, Milliseconds(arg(3)), true) ? 0 : 1;
  if (command == L"gone" && argc == 4) return WaitFor(window, Milliseconds(arg(3)), false) ? 0 : 1;
  if (command == L"count" && argc == 3) {
    Write(std::to_string(FindWindows(window).size()) + "\n");
    return 0;
  }
  if (command == L"texts" && argc == 3) return Texts(window);
  if (command == L"text" && argc == 4) return Text(window, arg(3));
  if (command == L"waittext" && argc == 6)
    return WaitText(window, arg(3), arg(4), Milliseconds(arg(5)));
  if (command == L"progress" && argc == 4) return Progress(window, arg(3));
  if (command == L"select" && argc == 5) return Select(window, arg(3), arg(4));
  if (command == L"press" && argc == 4) return Press(window, arg(3), true);
  if (command == L"click" && argc == 4) return Press(window, arg(3), false);
  if (command == L"key" && argc == 4) return Key(window, arg(3));
  if (command == L"send" && argc == 5) return Send(window, arg(3), arg(4));
  if (command == L"post" && (argc == 6 || argc == 7))
    return Post(window, arg(3), arg(4), arg(5), arg(6));
  if (command == L"notify" && argc == 5) return Notify(window, arg(3), arg(4));
  if (command == L"movesel" && argc == 5) return SelectItem(window, arg(3), arg(4));
  if (command == L"shot" && argc == 4) return Shot(window, arg(3));
  if (command == L"screen" && argc == 3) return Screen(arg(2));
  if (command == L"list" && argc == 2) return List();
  if (command == L"exitcode" && argc == 4) return ExitCode(arg(2), Milliseconds(arg(3)));
  if (command == L"watch" && argc == 3) return Watch(arg(2));
  return Usage();
}
