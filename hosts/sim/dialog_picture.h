// Dialogs and message boxes of the simulated PC drawn as text: what ./run prints when a dialog
// opens or changes. A dialog is drawn from its template: the frame with the caption, the menu bar,
// and every visible control at its place, dialog units scaled to character cells (a cell is 4
// units wide and 8 high, the dialog font's average character); Japanese characters take two
// cells. Lines under the frame say what the frame cannot show (list entries, text that does not
// fit, the wait cursor).
//
// Controls: [x] button, [[x]] the default button, (x) and ((x)) the same disabled, >x< the focus;
// |x  v| a drop-down list showing its selection (( ) disabled, > < focused); [####..  40%  ..]
// a progress bar; a multi-line edit with its scroll bar (^ | v) on the right; x___ a one-line edit.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_dialog.h"

namespace fwu::sim {

struct Picture {
  std::vector<std::string> lines;
  // Indexes of the lines that hold a progress bar.
  std::set<size_t> progressLines;

  // The lines, each ended by a line feed.
  std::string Text() const;
  bool operator==(const Picture&) const = default;
};

Picture DrawDialog(const SimDialog& dialog);
// A message box with its caption, its text and its buttons, the first of them the default.
Picture DrawMessageBox(const std::string& caption, const std::string& text,
                       const std::vector<std::string>& buttons);

// Character cells a UTF-8 text takes: two for a wide (CJK, full-width) character, one otherwise.
size_t DisplayWidth(std::string_view text);
// Wraps a text at blanks into lines of at most `width` cells, as a static control with word wrap
// does: CR LF (or LF) starts a new line, a word longer than a line is broken, and a wide character
// may begin a line anywhere. Blanks at a break are dropped.
std::vector<std::string> WrapText(std::string_view text, size_t width);

}  // namespace fwu::sim
