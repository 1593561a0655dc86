// A firmware set as the build embeds it: the four stored banks, the block permutation and the
// expected column sums of the rebuilt banks, kept as files in one directory:
//
//   bank_images.bin        4 x 131,072 bytes, bank 0 first, bytes permuted within each block
//   block_permutation.txt  256 decimal numbers, each 0..255 once ('#' starts a comment)
//   column_sums.txt        4 lines of 13 decimal numbers, the line of bank b is line b
//   STAND-IN               present only for generated stand-in sets; holds a note
//
// Header-only so that the tools also build on their own with the host's compiler.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "firmware/bank_layout.h"

namespace fwu::tools {

inline constexpr const char* kBankImagesFile = "bank_images.bin";
inline constexpr const char* kPermutationFile = "block_permutation.txt";
inline constexpr const char* kColumnSumsFile = "column_sums.txt";
inline constexpr const char* kStandInMarkerFile = "STAND-IN";

struct FirmwareSet {
  std::vector<uint8_t> bankImages;  // stored form, kBankImagesBytes
  BlockPermutation blockPermutation{};
  std::array<ColumnSums, kBankCount> columnSums{};
  std::string standInNote;  // non-empty for a stand-in set
};

// Turns four plain banks (rebuilt order) into the stored form and computes their column sums.
inline bool PackBanks(const std::array<std::vector<uint8_t>, kBankCount>& plainBanks,
                      const BlockPermutation& permutation, FirmwareSet& set, std::string& error) {
  if (!IsPermutation(permutation)) {
    error = "the block permutation does not hold every value 0..255 exactly once";
    return false;
  }
  for (int b = 0; b < kBankCount; ++b) {
    if (plainBanks[b].size() != kBankBytes) {
      error = "bank " + std::to_string(b) + " has " + std::to_string(plainBanks[b].size()) +
              " bytes; a bank has " + std::to_string(kBankBytes);
      return false;
    }
  }
  set.blockPermutation = permutation;
  set.bankImages.assign(kBankImagesBytes, 0);
  for (int b = 0; b < kBankCount; ++b) {
    StoreBlocks(plainBanks[b].data(), permutation, set.bankImages.data() + b * kBankBytes);
    set.columnSums[b] = SumColumns(plainBanks[b].data());
  }
  return true;
}

// Splits text into whitespace-separated decimal numbers, skipping '#' comments. Fails on any
// other token or on a number above `maxValue`.
inline bool ParseNumbers(std::string_view text, uint64_t maxValue, std::vector<uint64_t>& numbers,
                         std::string& error) {
  numbers.clear();
  size_t line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '\n') {
      ++line;
      ++i;
    } else if (ch == ' ' || ch == '\t' || ch == '\r') {
      ++i;
    } else if (ch == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      const size_t start = i;
      while (i < text.size() && text[i] != '\n' && text[i] != ' ' && text[i] != '\t' &&
             text[i] != '\r' && text[i] != '#')
        ++i;
      const std::string_view token = text.substr(start, i - start);
      uint64_t value = 0;
      bool valid = token.size() <= 19;
      for (const char digit : token) {
        if (digit < '0' || digit > '9') valid = false;
        if (valid) value = value * 10 + static_cast<uint64_t>(digit - '0');
      }
      if (!valid || value > maxValue) {
        error = "line " + std::to_string(line) + ": \"" + std::string(token) +
                "\" is not a number from 0 to " + std::to_string(maxValue);
        return false;
      }
      numbers.push_back(value);
    }
  }
  return true;
}

inline bool ParsePermutation(std::string_view text, BlockPermutation& permutation,
                             std::string& error) {
  std::vector<uint64_t> numbers;
  if (!ParseNumbers(text, kBlockBytes - 1, numbers, error)) return false;
  if (numbers.size() != kBlockBytes) {
    error = "a block permutation has 256 entries, found " + std::to_string(numbers.size());
    return false;
  }
  for (uint32_t i = 0; i < kBlockBytes; ++i) permutation[i] = static_cast<uint8_t>(numbers[i]);
  if (!IsPermutation(permutation)) {
    error = "the block permutation does not hold every value 0..255 exactly once";
    return false;
  }
  return true;
}

inline std::string FormatPermutation(const BlockPermutation& permutation) {
  std::ostringstream out;
  out << "# Block permutation: entry i is the stored position of rebuilt position i.\n";
  for (uint32_t i = 0; i < kBlockBytes; ++i)
    out << static_cast<unsigned>(permutation[i]) << ((i % 16 == 15) ? '\n' : ' ');
  return out.str();
}

inline std::string FormatColumnSums(const std::array<ColumnSums, kBankCount>& sums) {
  std::ostringstream out;
  out << "# Column sums of the rebuilt banks: one line per bank, columns 0 to 12.\n";
  for (const ColumnSums& row : sums) {
    for (int c = 0; c < kColumnCount; ++c) out << row[c] << (c + 1 < kColumnCount ? ' ' : '\n');
  }
  return out.str();
}

inline bool ReadWholeFile(const std::filesystem::path& path, std::string& content,
                          std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path.string();
    return false;
  }
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + path.string();
    return false;
  }
  return true;
}

inline bool ReadBankFile(const std::filesystem::path& path, std::vector<uint8_t>& bank,
                         std::string& error) {
  std::string content;
  if (!ReadWholeFile(path, content, error)) return false;
  if (content.size() != kBankBytes) {
    error = path.string() + " has " + std::to_string(content.size()) + " bytes; a bank has " +
            std::to_string(kBankBytes);
    return false;
  }
  bank.assign(content.begin(), content.end());
  return true;
}

inline bool WriteWholeFile(const std::filesystem::path& path, std::string_view content,
                           std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// Writes the set into `directory` (created when missing). A real set removes a stand-in marker
// left by an earlier set in the same place.
inline bool WriteFirmwareSet(const FirmwareSet& set, const std::filesystem::path& directory,
                             std::string& error) {
  if (set.bankImages.size() != kBankImagesBytes) {
    error = "the stored banks must be " + std::to_string(kBankImagesBytes) + " bytes";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    error = "cannot create " + directory.string() + ": " + ec.message();
    return false;
  }
  const std::string_view images(reinterpret_cast<const char*>(set.bankImages.data()),
                                set.bankImages.size());
  if (!WriteWholeFile(directory / kBankImagesFile, images, error) ||
      !WriteWholeFile(directory / kPermutationFile, FormatPermutation(set.blockPermutation),
                      error) ||
      !WriteWholeFile(directory / kColumnSumsFile, FormatColumnSums(set.columnSums), error))
    return false;
  const std::filesystem::path marker = directory / kStandInMarkerFile;
  if (!set.standInNote.empty()) return WriteWholeFile(marker, set.standInNote + "\n", error);
  std::filesystem::remove(marker, ec);
  if (ec) {
    error = "cannot remove " + marker.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace fwu::tools
