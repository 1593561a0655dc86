#include "hosts/sim/dialog_picture.h"

#include <algorithm>
#include <cstdint>

#include "platform/sim/dialog_templates.h"

namespace fwu::sim {

namespace {

constexpr int kUnitsPerColumn = 4;
constexpr int kUnitsPerRow = 8;
// Message box texts wrap at this many cells.
constexpr size_t kMessageBoxTextWidth = 60;

// One character of a UTF-8 text and the cells it takes.
struct Glyph {
  std::string bytes;
  int width = 1;
};

bool IsWide(uint32_t code) {
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const Range& range : kWide)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

// Splits a text into characters; a byte that starts no valid sequence becomes '?', a control
// character a blank.
std::vector<Glyph> Glyphs(std::string_view text) {
  std::vector<Glyph> glyphs;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    uint32_t code = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else if (lead >= 0x80) {
      length = 0;  // invalid lead byte
    }
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      glyphs.push_back({"?", 1});
      ++i;
      continue;
    }
    if (code < 0x20 || code == 0x7F) {
      glyphs.push_back({" ", 1});
    } else {
      glyphs.push_back({std::string(text.substr(i, length)), IsWide(code) ? 2 : 1});
    }
    i += length;
  }
  return glyphs;
}

// A grid of character cells; a wide character fills its cell and the next.
class Canvas {
 public:
  Canvas(int width, int height)
      : width_(width),
        cells_(static_cast<size_t>(std::max(height, 0)),
               std::vector<Cell>(static_cast<size_t>(std::max(width, 0)))) {}

  int Width() const { return width_; }
  int Height() const { return static_cast<int>(cells_.size()); }

  // Writes a text from `column` on, not into `end` or past the edge; returns the column after it.
  int Put(int row, int column, std::string_view text, int end) {
    if (row < 0 || row >= Height()) return column;
    end = std::min(end, width_);
    for (const Glyph& glyph : Glyphs(text)) {
      if (column + glyph.width > end) break;
      if (column >= 0) Set(row, column, glyph);
      column += glyph.width;
    }
    return column;
  }

  std::string Row(int row) const {
    std::string text;
    for (const Cell& cell : cells_[static_cast<size_t>(row)])
      if (cell.width != 0) text += cell.glyph;
    return text;
  }

 private:
  struct Cell {
    std::string glyph = " ";
    int width = 1;  // 0: the right half of a wide character
  };

  // Blanks whatever wide character the cell belongs to.
  void Clear(std::vector<Cell>& line, int column) {
    Cell& cell = line[static_cast<size_t>(column)];
    if (cell.width == 0 && column > 0) line[static_cast<size_t>(column - 1)] = Cell{};
    if (cell.width == 2 && column + 1 < width_) line[static_cast<size_t>(column + 1)] = Cell{};
    cell = Cell{};
  }

  void Set(int row, int column, const Glyph& glyph) {
    std::vector<Cell>& line = cells_[static_cast<size_t>(row)];
    Clear(line, column);
    if (glyph.width == 2) Clear(line, column + 1);
    line[static_cast<size_t>(column)] = Cell{glyph.bytes, glyph.width};
    if (glyph.width == 2) line[static_cast<size_t>(column + 1)] = Cell{"", 0};
  }

  int width_;
  std::vector<std::vector<Cell>> cells_;
};

int Column(int x) {
  return x / kUnitsPerColumn;
}
int ColumnEnd(int x) {
  return (x + kUnitsPerColumn - 1) / kUnitsPerColumn;
}
int Row(int y) {
  return y / kUnitsPerRow;
}
int RowEnd(int y) {
  return (y + kUnitsPerRow - 1) / kUnitsPerRow;
}

std::string Repeat(std::string_view piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The first cells of a text, at most `width` of them.
std::string Fit(std::string_view text, size_t width) {
  std::string fitted;
  size_t used = 0;
  for (const Glyph& glyph : Glyphs(text)) {
    if (used + static_cast<size_t>(glyph.width) > width) break;
    fitted += glyph.bytes;
    used += static_cast<size_t>(glyph.width);
  }
  return fitted;
}

std::string Pad(std::string_view text, size_t width, std::string_view filler = " ") {
  std::string padded = Fit(text, width);
  return padded + Repeat(filler, width - DisplayWidth(padded));
}

// The frame's top line with the caption, and its bottom line, for a client area `width` wide.
std::string TopLine(const std::string& caption, int width) {
  std::string line = "+-";
  if (!caption.empty() && width > 4)
    line += " " + Fit(caption, static_cast<size_t>(width) - 4) + " ";
  const size_t used = DisplayWidth(line) - 1;
  return line + Repeat("-", static_cast<size_t>(width) > used ? width - used : 0) + "+";
}
std::string BottomLine(int width) {
  return "+" + Repeat("-", static_cast<size_t>(width)) + "+";
}

std::string ButtonFace(const std::string& label, bool enabled, bool isDefault, bool focused) {
  const std::string open = enabled ? "[" : "(";
  const std::string close = enabled ? "]" : ")";
  const std::string inner = focused ? ">" + label + "<" : label;
  return isDefault ? open + open + inner + close + close : open + inner + close;
}

// Writes a text centred on a column, kept inside the canvas.
void PutCentred(Canvas& canvas, int row, int centre, const std::string& text) {
  const int width = static_cast<int>(DisplayWidth(text));
  const int start = std::clamp(centre - width / 2, 0, std::max(canvas.Width() - width, 0));
  canvas.Put(row, start, text, canvas.Width());
}

// Controls as the picture draws them.
struct Box {
  int left, right, top, bottom, middle;  // cells; right and bottom exclusive
};

Box BoxOf(const dialogs::ControlTemplate& control, const Canvas& canvas) {
  Box box;
  box.left = Column(control.x);
  box.right = std::min(ColumnEnd(control.x + control.cx), canvas.Width());
  box.top = Row(control.y);
  box.bottom = std::min(RowEnd(control.y + control.cy), canvas.Height());
  box.middle = std::min(Row(control.y + control.cy / 2), canvas.Height() - 1);
  return box;
}

void DrawStatic(Canvas& canvas, const Box& box, const dialogs::ControlTemplate& source,
                const ControlState& state, std::vector<std::string>& notes) {
  const uint32_t kind = source.style & 0x000F;
  if (kind == dialogs::style::kSsIcon) {
    canvas.Put(box.top, box.left, "<icon>", canvas.Width());
    return;
  }
  const int width = box.right - box.left;
  if (width <= 0 || state.text.empty()) return;
  const std::vector<std::string> lines = WrapText(state.text, static_cast<size_t>(width));
  const int rows = std::max(box.bottom - box.top, 1);
  for (int i = 0; i < rows && i < static_cast<int>(lines.size()); ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    const int used = static_cast<int>(DisplayWidth(line));
    int start = box.left;
    if (kind == dialogs::style::kSsRight) start = box.right - used;
    if (kind == 0x0001) start = box.left + (width - used) / 2;  // SS_CENTER
    canvas.Put(box.top + i, start, line, box.right);
  }
  if (static_cast<int>(lines.size()) > rows)
    notes.push_back("text " + std::to_string(state.id) + " is cut off after " +
                    std::to_string(rows) + " of its " + std::to_string(lines.size()) + " lines");
}

void DrawEdit(Canvas& canvas, const Box& box, const dialogs::ControlTemplate& source,
              const ControlState& state, bool focused, std::vector<std::string>& notes) {
  const int width = box.right - box.left;
  if (width <= 0) return;
  if ((source.style & dialogs::style::kEsMultiLine) == 0) {
    canvas.Put(box.middle, box.left, Pad(state.text, static_cast<size_t>(width), "_"), box.right);
  } else {
    const bool scrollBar = (source.style & dialogs::style::kWsVScroll) != 0 && width > 1;
    const int textRight = box.right - (scrollBar ? 1 : 0);
    const std::vector<std::string> lines =
        WrapText(state.text, static_cast<size_t>(textRight - box.left));
    const int rows = std::max(box.bottom - box.top, 1);
    for (int i = 0; i < rows && i < static_cast<int>(lines.size()); ++i)
      canvas.Put(box.top + i, box.left, lines[static_cast<size_t>(i)], textRight);
    if (scrollBar) {
      for (int row = box.top; row < box.top + rows; ++row) {
        const char* part = row == box.top ? "^" : row == box.top + rows - 1 ? "v" : "|";
        // The thumb sits at the top: the text is shown from its first line.
        if (row == box.top + 1 && rows > 2 && static_cast<int>(lines.size()) > rows) part = "#";
        canvas.Put(row, textRight, part, box.right);
      }
    }
    if (static_cast<int>(lines.size()) > rows)
      notes.push_back("edit " + std::to_string(state.id) + " shows lines 1-" +
                      std::to_string(rows) + " of " + std::to_string(lines.size()));
  }
  if (focused) notes.push_back("the focus is on edit " + std::to_string(state.id));
}

void DrawList(Canvas& canvas, const Box& box, const ControlState& state, bool focused,
              std::vector<std::string>& notes) {
  const int width = box.right - box.left;
  if (width < 4) return;
  const std::string open = focused ? ">" : state.enabled ? "|" : "(";
  const std::string close = focused ? "<" : state.enabled ? "|" : ")";
  const std::string selected =
      state.selection >= 0 ? state.items[static_cast<size_t>(state.selection)] : std::string();
  // The closed list is one line high, at the top of its rectangle.
  canvas.Put(box.top, box.left, open + Pad(selected, static_cast<size_t>(width) - 4) + " v" + close,
             box.right);
  const std::string name = "list " + std::to_string(state.id);
  if (state.items.empty()) {
    notes.push_back(name + " is empty");
  } else if (state.items.size() > 1 || state.selection < 0) {
    for (size_t i = 0; i < state.items.size(); ++i)
      notes.push_back(name + " entry " + std::to_string(i) + ": \"" + state.items[i] + "\"" +
                      (static_cast<int>(i) == state.selection ? " (selected)" : ""));
  }
  if (!state.enabled) notes.push_back(name + " is disabled");
}

void DrawProgress(Canvas& canvas, const Box& box, const ControlState& state) {
  const int inner = box.right - box.left - 2;
  if (inner < 6) return;
  const int span = state.rangeHigh - state.rangeLow;
  const int percent = span > 0 ? (state.position - state.rangeLow) * 100 / span : 0;
  const int filled = span > 0 ? (state.position - state.rangeLow) * inner / span : 0;
  std::string bar =
      Repeat("#", static_cast<size_t>(filled)) + Repeat(".", static_cast<size_t>(inner - filled));
  const std::string label = " " + std::to_string(percent) + "% ";
  const size_t at = (static_cast<size_t>(inner) - label.size()) / 2;
  bar.replace(at, label.size(), label);
  canvas.Put(box.middle, box.left, "[" + bar + "]", box.right);
}

Picture Frame(const std::string& caption, const Canvas& canvas, const std::string& menuRow,
              const std::set<int>& progressRows, const std::vector<std::string>& notes) {
  Picture picture;
  picture.lines.push_back(TopLine(caption, canvas.Width()));
  if (!menuRow.empty()) {
    picture.lines.push_back("|" + menuRow + "|");
    picture.lines.push_back("|" + Repeat("-", static_cast<size_t>(canvas.Width())) + "|");
  }
  for (int row = 0; row < canvas.Height(); ++row) {
    if (progressRows.count(row) != 0) picture.progressLines.insert(picture.lines.size());
    picture.lines.push_back("|" + canvas.Row(row) + "|");
  }
  picture.lines.push_back(BottomLine(canvas.Width()));
  for (const std::string& note : notes) picture.lines.push_back("  " + note);
  return picture;
}

}  // namespace

std::string Picture::Text() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (const Glyph& glyph : Glyphs(text)) width += static_cast<size_t>(glyph.width);
  return width;
}

std::vector<std::string> WrapText(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  size_t start = 0;
  while (true) {
    // One paragraph up to a line feed; a CR before it is dropped.
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);

    // Pieces: a run of blanks, a word of narrow characters, or one wide character.
    enum class Kind { kBlank, kWord, kWide };
    std::vector<std::pair<std::string, Kind>> pieces;
    for (const Glyph& glyph : Glyphs(paragraph)) {
      const Kind kind = glyph.bytes == " " ? Kind::kBlank
                        : glyph.width == 2 ? Kind::kWide
                                           : Kind::kWord;
      if (kind != Kind::kWide && !pieces.empty() && pieces.back().second == kind) {
        pieces.back().first += glyph.bytes;
      } else {
        pieces.emplace_back(glyph.bytes, kind);
      }
    }

    std::string line;
    size_t used = 0;
    auto flush = [&] {
      while (!line.empty() && line.back() == ' ') {
        line.pop_back();
        --used;
      }
      lines.push_back(line);
      line.clear();
      used = 0;
    };
    for (const auto& [piece, kind] : pieces) {
      const size_t pieceWidth = DisplayWidth(piece);
      if (kind == Kind::kBlank) {
        // Blanks that do not fit end the line and are dropped there.
        if (used + pieceWidth <= width) {
          line += piece;
          used += pieceWidth;
        } else if (used > 0) {
          flush();
        }
        continue;
      }
      const bool onlyBlanks = line.find_first_not_of(' ') == std::string::npos;
      if (used + pieceWidth > width && !onlyBlanks) flush();
      // A word longer than the line is broken where the line ends.
      std::string rest = piece;
      while (DisplayWidth(rest) > width - used) {
        const std::string head = Fit(rest, width - used);
        if (head.empty() && used == 0) break;  // a character wider than a whole line
        line += head;
        used += DisplayWidth(head);
        rest.erase(0, head.size());
        flush();
      }
      line += rest;
      used += DisplayWidth(rest);
    }
    flush();
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

Picture DrawDialog(const SimDialog& dialog) {
  const dialogs::DialogTemplate& source = dialog.Template();
  Canvas canvas(ColumnEnd(source.cx), RowEnd(source.cy));
  std::vector<std::string> notes;
  std::set<int> progressRows;
  const std::vector<ControlState>& controls = dialog.Controls();
  for (size_t i = 0; i < controls.size() && i < source.controls.size(); ++i) {
    const ControlState& state = controls[i];
    const dialogs::ControlTemplate& control = source.controls[i];
    if (!state.visible) continue;
    const Box box = BoxOf(control, canvas);
    const bool focused = dialog.FocusId() == state.id && state.id != 0;
    if (state.windowClass == dialogs::kButtonClass) {
      PutCentred(canvas, box.middle, (box.left + box.right) / 2,
                 ButtonFace(state.text, state.enabled, state.defaultButton, focused));
    } else if (state.windowClass == dialogs::kStaticClass) {
      DrawStatic(canvas, box, control, state, notes);
    } else if (state.windowClass == dialogs::kEditClass) {
      DrawEdit(canvas, box, control, state, focused, notes);
    } else if (state.windowClass == dialogs::kComboBoxClass) {
      DrawList(canvas, box, state, focused, notes);
    } else if (state.windowClass == dialogs::kProgressClass) {
      DrawProgress(canvas, box, state);
      progressRows.insert(box.middle);
    } else {
      canvas.Put(box.top, box.left, state.text, box.right);
    }
  }
  // The menu bar, its items at the right end.
  std::string menuRow;
  if (source.menuId != 0) {
    std::string items;
    if (const dialogs::MenuTemplate* menu = dialogs::ProgramResources().FindMenu(source.menuId)) {
      for (const dialogs::MenuItem& item : menu->items)
        items += (items.empty() ? "" : "  ") + dialog.MenuText(item.command);
    }
    const size_t width = static_cast<size_t>(canvas.Width());
    const std::string fitted = Fit(items + " ", width);
    menuRow = Repeat(" ", width - DisplayWidth(fitted)) + fitted;
  }
  if (dialog.CursorShown() == Cursor::kWait) notes.push_back("the wait cursor is shown");
  return Frame(dialog.Caption(), canvas, menuRow, progressRows, notes);
}

Picture DrawMessageBox(const std::string& caption, const std::string& text,
                       const std::vector<std::string>& buttons) {
  const std::vector<std::string> lines = WrapText(text, kMessageBoxTextWidth);
  std::string row;
  for (size_t i = 0; i < buttons.size(); ++i)
    row += (i == 0 ? "" : "  ") + ButtonFace(buttons[i], true, i == 0, i == 0);
  size_t width = std::max(DisplayWidth(row) + 4, DisplayWidth(caption) + 6);
  for (const std::string& line : lines) width = std::max(width, DisplayWidth(line) + 2);
  Canvas canvas(static_cast<int>(width), static_cast<int>(lines.size()) + 2);
  for (size_t i = 0; i < lines.size(); ++i)
    canvas.Put(static_cast<int>(i), 1, lines[i], canvas.Width());
  PutCentred(canvas, canvas.Height() - 1, canvas.Width() / 2, row);
  return Frame(caption, canvas, "", {}, {});
}

}  // namespace fwu::sim
