#include "hosts/sim/screen_log.h"

#include <array>
#include <cstdio>
#include <set>

namespace fwu::sim {

namespace {

constexpr const char* kIndent = "      ";

struct NameRecord {
  int templateId;
  const char* name;
};

constexpr std::array kDialogNames{
    NameRecord{100, "About"},
    NameRecord{102, "update dialog"},
    NameRecord{131, "licence agreement"},
    NameRecord{132, "close-applications notice"},
    NameRecord{133, "restart notice for cancellation"},
    NameRecord{134, "restart notice for cancellation, Japanese"},
    NameRecord{135, "close-applications notice, Japanese"},
    NameRecord{136, "completion notice"},
    NameRecord{137, "completion notice, Japanese"},
    NameRecord{138, "caution notice"},
    NameRecord{139, "caution notice, Japanese"},
    NameRecord{140, "restart confirmation"},
    NameRecord{141, "restart confirmation, Japanese"},
};

}  // namespace

std::string Clock(Millis time) {
  const Millis seconds = time / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

std::string DialogName(int templateId) {
  for (const NameRecord& record : kDialogNames)
    if (record.templateId == templateId) return record.name;
  return {};
}

std::string DialogTitle(int templateId) {
  const std::string name = DialogName(templateId);
  return "dialog " + std::to_string(templateId) + (name.empty() ? "" : " (" + name + ")");
}

ScreenLog::ScreenLog(std::ostream& out, SimDialogHost& host) : out_(out), host_(host) {}

void ScreenLog::Line(const std::string& text) {
  out_ << Clock(host_.Scheduler().Now()) << " " << text << "\n";
}

void ScreenLog::Note(const std::string& text) {
  out_ << kIndent << text << "\n";
}

void ScreenLog::Draw(const Picture& picture) {
  for (const std::string& line : picture.lines) out_ << kIndent << line << "\n";
}

Picture ScreenLog::LastDrawn(const SimDialog& dialog) const {
  auto it = drawn_.find(&dialog);
  return it == drawn_.end() ? Picture{} : it->second;
}

void ScreenLog::Observe() {
  const std::vector<DialogEvent>& events = host_.Events();
  for (; events_ < events.size(); ++events_) {
    const DialogEvent& event = events[events_];
    const std::string at = Clock(event.time) + " ";
    if (event.kind == DialogEvent::Kind::kEnded) {
      out_ << at << DialogTitle(event.templateId) << " ends with " << event.result << "\n";
    } else if (event.kind == DialogEvent::Kind::kAbandoned) {
      out_ << at << DialogTitle(event.templateId)
           << " is abandoned: nobody acted on it for a day of virtual time\n";
    }
  }

  // Pictures of dialogs that are gone are forgotten before a new dialog can take their place.
  const std::vector<SimDialog*>& open = host_.OpenDialogs();
  const std::set<const SimDialog*> alive(open.begin(), open.end());
  for (auto it = drawn_.begin(); it != drawn_.end();)
    it = alive.count(it->first) != 0 ? std::next(it) : drawn_.erase(it);

  for (const SimDialog* dialog : open) {
    // Shown from its first paint on; hidden once it ends.
    if (dialog->Paints() == 0 || dialog->Ending()) continue;
    Picture picture = DrawDialog(*dialog);
    auto it = drawn_.find(dialog);
    if (it == drawn_.end()) {
      Line(DialogTitle(dialog->TemplateId()) + " opens");
      Draw(picture);
      drawn_.emplace(dialog, std::move(picture));
      continue;
    }
    const Picture& before = it->second;
    if (picture == before) continue;
    bool onlyProgress = picture.lines.size() == before.lines.size() &&
                        picture.progressLines == before.progressLines &&
                        !picture.progressLines.empty();
    for (size_t i = 0; onlyProgress && i < picture.lines.size(); ++i)
      if (picture.progressLines.count(i) == 0 && picture.lines[i] != before.lines[i])
        onlyProgress = false;
    if (onlyProgress) {
      for (size_t line : picture.progressLines) {
        std::string bar = picture.lines[line];
        // The bar without the frame's sides and the blanks around it.
        bar = bar.substr(1, bar.size() - 2);
        bar.erase(0, bar.find_first_not_of(' '));
        bar.erase(bar.find_last_not_of(' ') + 1);
        Line("dialog " + std::to_string(dialog->TemplateId()) + " progress " + bar);
      }
    } else {
      Line(DialogTitle(dialog->TemplateId()) + " changes");
      Draw(picture);
    }
    it->second = std::move(picture);
  }
}

}  // namespace fwu::sim
