// The update's progress: a bar redrawn in place on a terminal, plain lines otherwise (one for
// every tenth of the way), so that a log of the run stays readable.
#pragma once

namespace fwu::linux_tool {

class ProgressView {
 public:
  explicit ProgressView(bool terminal) : terminal_(terminal) {}
  // Percent 0 to 100; nothing is written when it has not changed.
  void Show(int percent);
  // Leaves the bar's line, so that a message can follow on a line of its own.
  void Break();
  void End();

 private:
  bool terminal_;
  int shown_ = -1;
  bool onBarLine_ = false;
};

}  // namespace fwu::linux_tool
