// What ./run prints as the simulated PC's screen changes: each dialog as a picture when it opens
// and whenever what it shows changes, the dialogs that end, message boxes, and the lines of the
// run, each with the virtual time.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "hosts/sim/dialog_picture.h"
#include "platform/sim/sim_dialog_host.h"

namespace fwu::sim {

// "mm:ss" of a virtual time (minutes go past 59).
std::string Clock(Millis time);
// What a dialog template is, in a few words ("licence agreement"); empty for an unknown one.
std::string DialogName(int templateId);
// "dialog 131 (licence agreement)".
std::string DialogTitle(int templateId);

class ScreenLog {
 public:
  ScreenLog(std::ostream& out, SimDialogHost& host);

  // Prints the dialogs that ended since the last call, then draws each shown dialog that opened
  // or changed since it was last drawn, bottom to top. A change of nothing but a progress bar is
  // one line with the bar.
  void Observe();
  // A line with the virtual time in front.
  void Line(const std::string& text);
  // A line under the one before, without the time.
  void Note(const std::string& text);
  // A picture, indented under the line before.
  void Draw(const Picture& picture);
  // The picture a dialog had when it was last drawn; an empty one when it was not drawn.
  Picture LastDrawn(const SimDialog& dialog) const;

  std::ostream& Out() { return out_; }

 private:
  std::ostream& out_;
  SimDialogHost& host_;
  std::map<const SimDialog*, Picture> drawn_;
  size_t events_ = 0;
};

}  // namespace fwu::sim
