// Pictures of what the user sees: a rectangle of the screen saved as a PNG file. Used by the UI
// driver and by the Wine tests' own programs.
#pragma once

#include <string>

namespace fwu::tools {

// Copies the screen's rectangle [left, right) x [top, bottom) into a PNG file at `path`. Returns
// an empty string on success, otherwise what failed.
std::string SaveScreenPicture(int left, int top, int right, int bottom, const std::wstring& path);

}  // namespace fwu::tools
