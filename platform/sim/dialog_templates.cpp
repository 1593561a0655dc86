#include "platform/sim/dialog_templates.h"

#include <cctype>
#include <utility>

#include "platform/sim/resource_script_lexer.h"

namespace fwu::dialogs {

// The program's script and its header, embedded by the build (generated source).
namespace embedded {
std::string_view ProgramScript();
std::string_view ProgramHeader();
}  // namespace embedded

namespace {

// Names the script takes from the system's resource headers (winres.h).
struct SystemName {
  std::string_view name;
  int64_t value;
};
constexpr SystemName kSystemNames[] = {
    {"WS_POPUP", style::kWsPopup},
    {"WS_CHILD", style::kWsChild},
    {"WS_VISIBLE", style::kWsVisible},
    {"WS_DISABLED", style::kWsDisabled},
    {"WS_CAPTION", style::kWsCaption},
    {"WS_BORDER", style::kWsBorder},
    {"WS_VSCROLL", style::kWsVScroll},
    {"WS_HSCROLL", 0x00100000},
    {"WS_SYSMENU", style::kWsSysMenu},
    {"WS_GROUP", style::kWsGroup},
    {"WS_TABSTOP", style::kWsTabStop},
    {"WS_EX_CLIENTEDGE", 0x00000200},
    {"WS_EX_STATICEDGE", 0x00020000},
    {"DS_MODALFRAME", style::kDsModalFrame},
    {"DS_SETFONT", style::kDsSetFont},
    {"DS_CENTER", style::kDsCenter},
    {"BS_PUSHBUTTON", style::kBsPushButton},
    {"BS_DEFPUSHBUTTON", style::kBsDefPushButton},
    {"SS_LEFT", style::kSsLeft},
    {"SS_CENTER", 0x0001},
    {"SS_RIGHT", style::kSsRight},
    {"SS_ICON", style::kSsIcon},
    {"SS_NOPREFIX", 0x0080},
    {"ES_LEFT", 0x0000},
    {"ES_MULTILINE", style::kEsMultiLine},
    {"ES_AUTOVSCROLL", 0x0040},
    {"ES_AUTOHSCROLL", style::kEsAutoHScroll},
    {"ES_NOHIDESEL", style::kEsNoHideSel},
    {"ES_READONLY", style::kEsReadOnly},
    {"CBS_SIMPLE", 0x0001},
    {"CBS_DROPDOWN", 0x0002},
    {"CBS_DROPDOWNLIST", style::kCbsDropDownList},
    {"IDOK", 1},
    {"IDCANCEL", 2},
    {"IDC_STATIC", -1},
    {"LANG_NEUTRAL", 0x00},
    {"LANG_ENGLISH", 0x09},
    {"LANG_JAPANESE", 0x11},
    {"SUBLANG_NEUTRAL", 0x00},
    {"SUBLANG_DEFAULT", 0x01},
    {"SUBLANG_ENGLISH_US", 0x01},
    {"VS_VERSION_INFO", 1},
    {"CREATEPROCESS_MANIFEST_RESOURCE_ID", 1},
};

// Window styles of a dialog without a STYLE statement.
constexpr uint32_t kDefaultDialogStyle = style::kWsPopup | style::kWsBorder | style::kWsSysMenu;

// Memory options that may follow a resource's type; they change nothing today.
constexpr std::string_view kMemoryOptions[] = {"DISCARDABLE", "MOVEABLE", "FIXED",     "PURE",
                                               "IMPURE",      "PRELOAD",  "LOADONCALL"};

// Control statements and the styles windres gives them: `plain` when the statement names no
// style, `base` under a style given (which adds to it, NOT taking away); WS_CHILD | WS_VISIBLE
// comes with both.
struct ControlKind {
  std::string_view keyword;
  std::string_view windowClass;
  bool hasText;
  uint32_t plain;
  uint32_t base;
};
constexpr ControlKind kControlKinds[] = {
    {"PUSHBUTTON", kButtonClass, true, style::kBsPushButton | style::kWsTabStop,
     style::kBsPushButton | style::kWsTabStop},
    {"DEFPUSHBUTTON", kButtonClass, true, style::kBsDefPushButton | style::kWsTabStop,
     style::kBsDefPushButton | style::kWsTabStop},
    {"LTEXT", kStaticClass, true, style::kSsLeft | style::kWsGroup, style::kSsLeft},
    {"RTEXT", kStaticClass, true, style::kSsRight | style::kWsGroup, style::kSsRight},
    {"CTEXT", kStaticClass, true, 0x0001 | style::kWsGroup, 0x0001},
    {"EDITTEXT", kEditClass, false, style::kWsBorder | style::kWsTabStop,
     style::kWsBorder | style::kWsTabStop},
    {"COMBOBOX", kComboBoxClass, false, 0x0001 | style::kWsTabStop, 0},
};
constexpr uint32_t kControlStyle = style::kWsChild | style::kWsVisible;

// Class names a CONTROL statement may give, in the dialog manager's spelling.
constexpr std::string_view kKnownClasses[] = {kButtonClass, kStaticClass, kEditClass,
                                              kComboBoxClass, kProgressClass};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

class Parser {
 public:
  Parser(std::string_view script, std::string_view header) : script_(script), header_(header) {
    for (const SystemName& n : kSystemNames) names_[std::string(n.name)] = n.value;
  }

  ResourceScript Run() {
    if (ReadHeader() && Tokenize()) {
      while (Peek().kind != Token::kEnd && Statement()) {
      }
    }
    result_.error = error_;
    return std::move(result_);
  }

 private:
  // --- header and directives ---

  bool ReadHeader() {
    ResourceScriptLexer lexer(header_);
    Token token;
    std::string why;
    while (lexer.Next(token, why) && token.kind != Token::kEnd) {
      if (token.kind == Token::kDirective && !Define(token)) {
        error_ = "resource header line " + std::to_string(token.line) + ": " + why_;
        return false;
      }
    }
    if (!why.empty()) {
      error_ = "resource header line " + std::to_string(token.line) + ": " + why;
      return false;
    }
    return true;
  }

  // The word after the '#' of a directive line.
  static std::string_view DirectiveName(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t", 1);
    if (start == std::string_view::npos) return {};
    size_t end = start;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
    return line.substr(start, end - start);
  }

  // A #define of the header or the script that names a number; one without a value names none
  // and is passed over, as are the header's other directives.
  bool Define(const Token& directive) {
    if (DirectiveName(directive.text) != "define") return true;
    std::vector<Token> words;
    if (!SplitDirective(directive, words)) return false;
    if (words.size() < 3 || words[2].kind != Token::kName) {
      why_ = "#define without a name";
      return false;
    }
    if (words.size() == 3) return true;
    std::vector<Token> saved = std::move(tokens_);
    const size_t savedPos = pos_;
    tokens_.assign(words.begin() + 3, words.end());
    tokens_.push_back(Token{Token::kEnd, "", 0, directive.line});
    pos_ = 0;
    int64_t value = 0;
    const bool ok = Expression(value) && Peek().kind == Token::kEnd;
    tokens_ = std::move(saved);
    pos_ = savedPos;
    if (!ok) {
      why_ = "#define " + words[2].text + " does not name a number";
      return false;
    }
    names_[words[2].text] = value;
    return true;
  }

  bool SplitDirective(const Token& directive, std::vector<Token>& words) {
    ResourceScriptLexer lexer(std::string_view(directive.text).substr(1));
    words.push_back(Token{Token::kPunct, "#", 0, directive.line});
    Token word;
    std::string why;
    while (lexer.Next(word, why) && word.kind != Token::kEnd) {
      word.line = directive.line;
      words.push_back(word);
    }
    if (!why.empty()) {
      why_ = why;
      return false;
    }
    return true;
  }

  bool Directive(const Token& directive) {
    const std::string_view name = DirectiveName(directive.text);
    // The header comes separately, and the names of the system's headers are known.
    if (name == "include") return true;
    if (name == "define") return Define(directive) || Fail(directive.line, why_);
    if (name == "pragma") {
      std::vector<Token> words;
      if (!SplitDirective(directive, words)) return Fail(directive.line, why_);
      if (words.size() > 2 && words[2].text == "code_page" &&
          (words.size() != 6 || words[4].kind != Token::kNumber || words[4].value != 65001))
        return Fail(directive.line, "the script must be written in code page 65001 (UTF-8)");
      return true;
    }
    return Fail(directive.line, "directive not understood: " + directive.text);
  }

  // The script's tokens; directives are carried out on the way.
  bool Tokenize() {
    ResourceScriptLexer lexer(script_);
    Token token;
    std::string why;
    while (true) {
      if (!lexer.Next(token, why)) return Fail(token.line, why);
      if (token.kind == Token::kDirective) {
        if (!Directive(token)) return false;
        continue;
      }
      tokens_.push_back(token);
      if (token.kind == Token::kEnd) return true;
    }
  }

  // --- token access ---

  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Take() {
    const Token& token = tokens_[pos_];
    if (token.kind != Token::kEnd) ++pos_;
    return token;
  }
  bool IsName(std::string_view word) const {
    return Peek().kind == Token::kName && Peek().text == word;
  }
  bool IsPunct(std::string_view punct) const {
    return Peek().kind == Token::kPunct && Peek().text == punct;
  }
  bool TakeName(std::string_view word) {
    if (!IsName(word)) return false;
    Take();
    return true;
  }
  bool TakePunct(std::string_view punct) {
    if (!IsPunct(punct)) return false;
    Take();
    return true;
  }

  bool Fail(int line, const std::string& what) {
    if (error_.empty()) error_ = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  static std::string Describe(const Token& token) {
    switch (token.kind) {
      case Token::kEnd:
        return "the end of the script";
      case Token::kString:
        return "\"" + token.text + "\"";
      default:
        return "'" + token.text + "'";
    }
  }
  bool Expected(std::string_view what) {
    return Fail(Peek().line, "expected " + std::string(what) + ", found " + Describe(Peek()));
  }
  bool Comma() { return TakePunct(",") || Expected("','"); }
  bool Begin() { return TakeName("BEGIN") || TakePunct("{") || Expected("BEGIN"); }
  bool AtEnd() const { return IsName("END") || IsPunct("}"); }

  // --- numbers, styles and strings ---

  bool Primary(int64_t& value) {
    const Token& token = Peek();
    if (token.kind == Token::kNumber) {
      value = Take().value;
      return true;
    }
    if (token.kind == Token::kName) {
      const auto found = names_.find(token.text);
      if (found == names_.end()) return Fail(token.line, "unknown name '" + token.text + "'");
      Take();
      value = found->second;
      return true;
    }
    if (TakePunct("(")) return Expression(value) && (TakePunct(")") || Expected("')'"));
    if (TakePunct("-")) {
      if (!Primary(value)) return false;
      value = -value;
      return true;
    }
    if (TakePunct("~")) {
      if (!Primary(value)) return false;
      value = ~value & 0xFFFFFFFFLL;
      return true;
    }
    return Expected("a number");
  }

  bool Expression(int64_t& value) {
    if (!Primary(value)) return false;
    while (IsPunct("|") || IsPunct("+") || IsPunct("-")) {
      const std::string op = Take().text;
      int64_t right = 0;
      if (!Primary(right)) return false;
      value = op == "|" ? (value | right) : op == "+" ? value + right : value - right;
    }
    return true;
  }

  bool Int(int& out) {
    int64_t value = 0;
    if (!Expression(value)) return false;
    out = static_cast<int>(value);
    return true;
  }

  // A style: each term adds its bits to `style`, NOT term takes them away.
  bool Style(uint32_t& style) {
    do {
      const bool remove = TakeName("NOT");
      int64_t value = 0;
      if (!Primary(value)) return false;
      const auto bits = static_cast<uint32_t>(value);
      style = remove ? (style & ~bits) : (style | bits);
    } while (TakePunct("|"));
    return true;
  }

  bool String(std::string& out) {
    if (Peek().kind != Token::kString) return Expected("a string");
    out = Take().text;
    return true;
  }

  bool Language(uint16_t& language) {
    int64_t primary = 0;
    int64_t sub = 0;
    if (!Expression(primary) || !Comma() || !Expression(sub)) return false;
    language = static_cast<uint16_t>((sub << 10) | primary);
    return true;
  }

  // --- statements ---

  bool Statement() {
    const Token& first = Peek();
    if (first.kind == Token::kName && first.text == "LANGUAGE") {
      Take();
      return Language(language_);
    }
    if (first.kind == Token::kName && first.text == "STRINGTABLE") {
      Take();
      return StringTable();
    }
    const int line = first.line;
    int64_t id = 0;
    if (!Primary(id)) return false;
    if (Peek().kind != Token::kName) return Expected("a resource type");
    const std::string type = Take().text;
    SkipMemoryOptions();
    if (type == "DIALOG" || type == "DIALOGEX") return Dialog(static_cast<int>(id), line);
    if (type == "MENU" || type == "MENUEX") return Menu(static_cast<int>(id), type == "MENUEX");
    if (type == "ICON") {
      std::string file;
      if (!String(file)) return false;
      result_.icons.push_back(static_cast<int>(id));
      return true;
    }
    if (type == "VERSIONINFO") return SkipVersionInfo();
    // The manifest is for Windows only: its file is not read, its id is kept.
    if (type == "RT_MANIFEST") {
      std::string file;
      if (!String(file)) return false;
      result_.manifests.push_back(static_cast<int>(id));
      return true;
    }
    return Fail(line, "resource type '" + type + "' not understood");
  }

  void SkipMemoryOptions() {
    for (bool more = true; more;) {
      more = false;
      for (std::string_view option : kMemoryOptions) {
        if (TakeName(option)) more = true;
      }
    }
  }

  bool Dialog(int id, int line) {
    if (result_.FindDialog(id) != nullptr)
      return Fail(line, "dialog " + std::to_string(id) + " declared twice");
    DialogTemplate dialog;
    dialog.id = id;
    dialog.language = language_;
    if (!Int(dialog.x) || !Comma() || !Int(dialog.y) || !Comma() || !Int(dialog.cx) || !Comma() ||
        !Int(dialog.cy))
      return false;
    uint32_t style = kDefaultDialogStyle;
    bool captioned = false;
    while (!IsName("BEGIN") && !IsPunct("{")) {
      if (TakeName("STYLE")) {
        style = 0;
        if (!Style(style)) return false;
      } else if (TakeName("EXSTYLE")) {
        if (!Style(dialog.exStyle)) return false;
      } else if (TakeName("CAPTION")) {
        if (!String(dialog.caption)) return false;
        captioned = true;
      } else if (TakeName("FONT")) {
        if (!Int(dialog.fontSize) || !Comma() || !String(dialog.fontName)) return false;
        int ignored = 0;  // weight, italic, character set
        for (int i = 0; i < 3 && TakePunct(","); ++i) {
          if (!Int(ignored)) return false;
        }
      } else if (TakeName("MENU")) {
        if (!Int(dialog.menuId)) return false;
      } else if (TakeName("LANGUAGE")) {
        if (!Language(dialog.language)) return false;
      } else {
        return Expected("a dialog option or BEGIN");
      }
    }
    if (captioned) style |= style::kWsCaption;
    if (!dialog.fontName.empty()) style |= style::kDsSetFont;
    dialog.style = style;
    Take();
    while (!AtEnd()) {
      ControlTemplate control;
      if (!Control(control)) return false;
      dialog.controls.push_back(std::move(control));
    }
    Take();
    result_.dialogs.push_back(std::move(dialog));
    return true;
  }

  bool Rectangle(ControlTemplate& control) {
    return Int(control.x) && Comma() && Int(control.y) && Comma() && Int(control.cx) && Comma() &&
           Int(control.cy);
  }

  // An optional style (added to `base`) and an optional extended style.
  bool OptionalStyles(ControlTemplate& control, uint32_t plain, uint32_t base) {
    control.style = kControlStyle | plain;
    if (!TakePunct(",")) return true;
    control.style = kControlStyle | base;
    if (!Style(control.style)) return false;
    if (TakePunct(",") && !Style(control.exStyle)) return false;
    return true;
  }

  bool Control(ControlTemplate& control) {
    if (Peek().kind != Token::kName) return Expected("a control");
    const Token keyword = Take();
    if (keyword.text == "CONTROL") {
      if (!String(control.text) || !Comma() || !Int(control.id) || !Comma() ||
          !String(control.windowClass) || !Comma())
        return false;
      for (std::string_view known : kKnownClasses) {
        if (SameName(control.windowClass, known)) control.windowClass = std::string(known);
      }
      control.style = kControlStyle;
      if (!Style(control.style) || !Comma() || !Rectangle(control)) return false;
      return !TakePunct(",") || Style(control.exStyle);
    }
    if (keyword.text == "ICON") {
      // windres sizes an icon control by its icon: width and height are written as 0.
      int icon = 0;
      if (!Int(icon) || !Comma() || !Int(control.id) || !Comma() || !Int(control.x) || !Comma() ||
          !Int(control.y))
        return false;
      control.windowClass = std::string(kStaticClass);
      control.text = std::to_string(icon);
      control.style = kControlStyle | style::kSsIcon;
      if (!TakePunct(",")) return true;
      int ignored = 0;
      if (!Int(ignored) || !Comma() || !Int(ignored)) return false;
      return OptionalStyles(control, style::kSsIcon, style::kSsIcon);
    }
    for (const ControlKind& kind : kControlKinds) {
      if (keyword.text != kind.keyword) continue;
      control.windowClass = std::string(kind.windowClass);
      if (kind.hasText && (!String(control.text) || !Comma())) return false;
      if (!Int(control.id) || !Comma() || !Rectangle(control)) return false;
      return OptionalStyles(control, kind.plain, kind.base);
    }
    return Fail(keyword.line, "control '" + keyword.text + "' not understood");
  }

  bool Menu(int id, bool extended) {
    MenuTemplate menu;
    menu.id = id;
    if (!Begin()) return false;
    while (!AtEnd()) {
      if (!TakeName("MENUITEM")) return Expected("MENUITEM");
      if (TakeName("SEPARATOR")) continue;
      MenuItem item;
      if (!String(item.text) || !Comma() || !Int(item.command)) return false;
      if (extended) {
        int ignored = 0;  // type, state
        for (int i = 0; i < 2 && TakePunct(","); ++i) {
          if (!Int(ignored)) return false;
        }
      } else {
        static constexpr std::string_view kOptions[] = {"CHECKED",  "GRAYED",       "HELP",
                                                        "INACTIVE", "MENUBARBREAK", "MENUBREAK"};
        for (bool more = true; more;) {
          more = false;
          const bool comma = TakePunct(",");
          for (std::string_view option : kOptions) {
            if (TakeName(option)) more = true;
          }
          if (comma && !more) return Expected("a menu item option");
        }
      }
      menu.items.push_back(std::move(item));
    }
    Take();
    result_.menus.push_back(std::move(menu));
    return true;
  }

  bool StringTable() {
    SkipMemoryOptions();
    if (TakeName("LANGUAGE")) {
      uint16_t ignored = 0;
      if (!Language(ignored)) return false;
    }
    if (!Begin()) return false;
    while (!AtEnd()) {
      int id = 0;
      if (!Int(id)) return false;
      TakePunct(",");
      std::string text;
      if (!String(text)) return false;
      result_.strings[id] = std::move(text);
    }
    Take();
    return true;
  }

  // The version resource is for Windows only: its fixed part and its blocks are passed over.
  bool SkipVersionInfo() {
    while (!IsName("BEGIN") && !IsPunct("{")) {
      if (Peek().kind == Token::kEnd) return Expected("BEGIN");
      Take();
    }
    int depth = 0;
    do {
      if (Peek().kind == Token::kEnd) return Expected("END");
      const Token& token = Take();
      if ((token.kind == Token::kName && token.text == "BEGIN") ||
          (token.kind == Token::kPunct && token.text == "{"))
        ++depth;
      if ((token.kind == Token::kName && token.text == "END") ||
          (token.kind == Token::kPunct && token.text == "}"))
        --depth;
    } while (depth > 0);
    return true;
  }

  std::string_view script_;
  std::string_view header_;
  std::map<std::string, int64_t> names_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  uint16_t language_ = kLangEnglishUs;
  std::string error_;
  std::string why_;
  ResourceScript result_;
};

}  // namespace

bool ControlTemplate::IsPushButton() const {
  const uint32_t type = style & style::kBsTypeMask;
  return windowClass == kButtonClass &&
         (type == style::kBsPushButton || type == style::kBsDefPushButton);
}

bool ControlTemplate::IsDefaultButton() const {
  return windowClass == kButtonClass && (style & style::kBsTypeMask) == style::kBsDefPushButton;
}

const ControlTemplate* DialogTemplate::Find(int controlId) const {
  for (const ControlTemplate& control : controls) {
    if (control.id == controlId) return &control;
  }
  return nullptr;
}

const DialogTemplate* ResourceScript::FindDialog(int id) const {
  for (const DialogTemplate& dialog : dialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

const MenuTemplate* ResourceScript::FindMenu(int id) const {
  for (const MenuTemplate& menu : menus) {
    if (menu.id == id) return &menu;
  }
  return nullptr;
}

ResourceScript ParseResourceScript(std::string_view script, std::string_view header) {
  return Parser(script, header).Run();
}

const ResourceScript& ProgramResources() {
  static const ResourceScript resources =
      ParseResourceScript(embedded::ProgramScript(), embedded::ProgramHeader());
  return resources;
}

}  // namespace fwu::dialogs
