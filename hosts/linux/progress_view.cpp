#include "hosts/linux/progress_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace fwu::linux_tool {

namespace {
constexpr int kBarWidth = 40;
}

void ProgressView::Show(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == shown_) return;
  if (terminal_) {
    const int filled = percent * kBarWidth / 100;
    const std::string bar = std::string(static_cast<size_t>(filled), '#') +
                            std::string(static_cast<size_t>(kBarWidth - filled), '.');
    std::printf("\r[%s] %3d %%", bar.c_str(), percent);
    onBarLine_ = true;
  } else {
    // Plain lines at every tenth, and at the end.
    if (shown_ >= 0 && percent / 10 == shown_ / 10 && percent != 100) return;
    std::printf("progress %d %%\n", percent);
  }
  std::fflush(stdout);
  shown_ = percent;
}

void ProgressView::Break() {
  if (onBarLine_) std::printf("\n");
  onBarLine_ = false;
  shown_ = terminal_ ? -1 : shown_;
  std::fflush(stdout);
}

void ProgressView::End() {
  Break();
}

}  // namespace fwu::linux_tool
