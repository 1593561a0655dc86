// The program's dialog templates, menu and string table as the resource script
// resources/program.rc declares them. The Windows build compiles that script with windres; this
// reader parses the same script (embedded into the program when it is built), so the simulated
// dialogs, the tests and the Windows build all see one source. OS-free: the Windows build's
// tests use it too, to check the compiled dialogs against the script.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fwu::dialogs {

// Window and control styles the templates use (the values Windows defines).
namespace style {
inline constexpr uint32_t kWsPopup = 0x80000000;
inline constexpr uint32_t kWsChild = 0x40000000;
inline constexpr uint32_t kWsVisible = 0x10000000;
inline constexpr uint32_t kWsDisabled = 0x08000000;
inline constexpr uint32_t kWsCaption = 0x00C00000;
inline constexpr uint32_t kWsBorder = 0x00800000;
inline constexpr uint32_t kWsVScroll = 0x00200000;
inline constexpr uint32_t kWsSysMenu = 0x00080000;
inline constexpr uint32_t kWsGroup = 0x00020000;
inline constexpr uint32_t kWsTabStop = 0x00010000;
inline constexpr uint32_t kDsModalFrame = 0x0080;
inline constexpr uint32_t kDsSetFont = 0x0040;
inline constexpr uint32_t kDsCenter = 0x0800;
inline constexpr uint32_t kBsPushButton = 0x0000;
inline constexpr uint32_t kBsDefPushButton = 0x0001;
inline constexpr uint32_t kBsTypeMask = 0x000F;
inline constexpr uint32_t kSsLeft = 0x0000;
inline constexpr uint32_t kSsRight = 0x0002;
inline constexpr uint32_t kSsIcon = 0x0003;
inline constexpr uint32_t kEsMultiLine = 0x0004;
inline constexpr uint32_t kEsAutoHScroll = 0x0080;
inline constexpr uint32_t kEsNoHideSel = 0x0100;
inline constexpr uint32_t kEsReadOnly = 0x0800;
inline constexpr uint32_t kCbsDropDownList = 0x0003;
}  // namespace style

// Window classes of the controls, as the dialog manager names them.
inline constexpr std::string_view kButtonClass = "Button";
inline constexpr std::string_view kStaticClass = "Static";
inline constexpr std::string_view kEditClass = "Edit";
inline constexpr std::string_view kComboBoxClass = "ComboBox";
inline constexpr std::string_view kProgressClass = "msctls_progress32";

// Languages of the templates (LANGUAGE statements).
inline constexpr uint16_t kLangEnglishUs = 0x0409;
inline constexpr uint16_t kLangJapanese = 0x0411;

struct ControlTemplate {
  int id = 0;
  std::string windowClass;           // one of the classes above
  std::string text;                  // UTF-8; for an icon control, the icon's id in decimal
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t style = 0;                // complete style, as windres computes it
  uint32_t exStyle = 0;

  bool Visible() const { return (style & style::kWsVisible) != 0; }
  bool Enabled() const { return (style & style::kWsDisabled) == 0; }
  bool TabStop() const { return (style & style::kWsTabStop) != 0; }
  bool IsPushButton() const;     // a push button or a default push button
  bool IsDefaultButton() const;  // BS_DEFPUSHBUTTON
};

struct DialogTemplate {
  int id = 0;
  uint16_t language = kLangEnglishUs;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::string caption;                    // UTF-8
  std::string fontName;                   // UTF-8
  int fontSize = 0;                       // points
  int menuId = 0;                         // 0: no menu
  std::vector<ControlTemplate> controls;  // in template order (the tab order)

  bool HasSystemMenu() const { return (style & style::kWsSysMenu) != 0; }
  // The control with this id; null when the template has none.
  const ControlTemplate* Find(int controlId) const;
};

struct MenuItem {
  int command = 0;
  std::string text;  // UTF-8
};

struct MenuTemplate {
  int id = 0;
  std::vector<MenuItem> items;
};

struct ResourceScript {
  std::vector<DialogTemplate> dialogs;
  std::vector<MenuTemplate> menus;
  std::map<int, std::string> strings;  // the string table, UTF-8
  std::vector<int> icons;              // ids of ICON resources
  std::vector<int> manifests;          // ids of RT_MANIFEST resources (their files are not read)
  // Empty when the script was read completely; otherwise the line and what was not understood.
  std::string error;

  const DialogTemplate* FindDialog(int id) const;
  const MenuTemplate* FindMenu(int id) const;
};

// Reads a resource script in the subset the program's script uses; `header` is the resource
// header whose #define lines name the ids.
ResourceScript ParseResourceScript(std::string_view script, std::string_view header);

// The program's own script, read once (a script that does not read is a build fault: error
// says why, and the tests check that it is empty).
const ResourceScript& ProgramResources();

}  // namespace fwu::dialogs
