// Writes 24-bit RGB pictures as PNG files (uncompressed deflate blocks, which every reader takes).
#pragma once

#include <cstdint>
#include <vector>

namespace fwu::tools {

// `rgb` holds width * height pixels, three bytes each, rows top to bottom. Returns the bytes of
// the PNG file; empty when the sizes do not match.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

}  // namespace fwu::tools
