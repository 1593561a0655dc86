#include "tests/windows/stand_ins/stand_in_drives.h"

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/win32/windows_api.h"

namespace fwu::stand_in {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

bool Printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// The entries of a list, separated by commas or blanks.
std::vector<std::string> Entries(const std::string& text) {
  std::string normalised = text;
  for (char& c : normalised)
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) c = ' ';
  std::istringstream in(normalised);
  std::vector<std::string> entries;
  std::string entry;
  while (in >> entry) entries.push_back(entry);
  return entries;
}

// The setting from the environment, else from the file in `directory`; none when neither is
// there. A value too long for the environment buffer is an error.
std::optional<std::string> ReadSetting(const char* variable, const char* file,
                                       const std::string& directory, std::string& error) {
  char value[1024] = {};
  DWORD length = ::GetEnvironmentVariableA(variable, value, sizeof value);
  if (length > 0 && length < sizeof value) return std::string(value, length);
  if (length >= sizeof value) {
    error = std::string(variable) + " is too long";
    return std::nullopt;
  }
  std::ifstream in(directory + file);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

StandInDriveList ParseStandInDrives(const std::string& text) {
  StandInDriveList list;
  for (const std::string& entry : Entries(text)) {
    StandInDrive drive;
    const size_t option = entry.find('/');
    if (option != std::string::npos) {
      const std::string setting = entry.substr(option + 1);
      const std::string name = "fail-page=";
      if (setting.size() != name.size() + 1 || setting.compare(0, name.size(), name) != 0 ||
          setting.back() < '1' || setting.back() > '4') {
        list = {{}, {}, "\"" + entry + "\": the only option is /fail-page=1 to 4"};
        return list;
      }
      drive.failingPage = setting.back() - '0';
    }
    std::vector<std::string> parts = Split(entry.substr(0, option), ':');
    if (parts.size() == 3) {
      const std::string& letter = parts[0];
      if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
        list = {{}, {}, "bad drive letter in \"" + entry + "\""};
        return list;
      }
      drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
      parts.erase(parts.begin());
    }
    if (parts.size() != 2) {
      list = {{}, {}, "\"" + entry + "\" is not [LETTER:]REVISION:HWCODE"};
      return list;
    }
    if (parts[0].size() != 4 || !Printable(parts[0])) {
      list = {{}, {}, "the revision in \"" + entry + "\" is not 4 characters"};
      return list;
    }
    if (parts[1].size() != 2 || !Printable(parts[1])) {
      list = {{}, {}, "the hardware code in \"" + entry + "\" is not 2 characters"};
      return list;
    }
    drive.identity.revision = parts[0];
    drive.identity.hardwareCode = parts[1];
    list.drives.push_back(drive);
  }
  return list;
}

std::string StandInDriveKey(const StandInDrive& drive, size_t index) {
  // A letter, or the entry's place in the list: a number, which no letter can be.
  const std::string place =
      drive.letter != 0 ? std::string(1, drive.letter) : std::to_string(index);
  return place + ":" + drive.identity.revision + ":" + drive.identity.hardwareCode;
}

std::string ParseStandInTimes(const std::string& text, sim::CommandTimes& times) {
  sim::CommandTimes parsed;
  for (const std::string& entry : Entries(text))
    if (std::string why = sim::AddCommandTime(entry, parsed); !why.empty()) return why;
  times = parsed;
  return {};
}

StandInDriveList LoadStandInDrives(const std::string& directory) {
  std::string error;
  const std::optional<std::string> drives =
      ReadSetting(kStandInDrivesVariable, kStandInDrivesFile, directory, error);
  if (!error.empty()) return {{}, {}, error};
  StandInDriveList list = drives ? ParseStandInDrives(*drives) : StandInDriveList{};
  if (!list.error.empty()) return list;
  const std::optional<std::string> times =
      ReadSetting(kStandInTimesVariable, kStandInTimesFile, directory, error);
  if (times) error = ParseStandInTimes(*times, list.times);
  if (!error.empty()) return {{}, {}, error};
  return list;
}

}  // namespace fwu::stand_in
