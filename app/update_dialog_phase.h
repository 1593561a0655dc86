// Where the update dialog stands, and the commands each standing admits. Another program can send
// the dialog any command at any time, a disabled control's too, so the dialog's handlers ask this
// table, never the controls' state.
#pragma once

#include <cstdint>

namespace fwu {

enum class UpdatePhase : uint8_t {
  kChoosing,  // the list, "Update Start" (for a drive that needs it), CANCEL and the menu act
  kStarting,  // from the click on "Update Start" to the worker's start
  kUpdating,  // the worker runs; the timer polls it
  kWatching,  // the wait has given up; the timer waits for the worker's end
  kFailed,    // the update failed and the worker has ended: only CANCEL is left
  kEnding,    // CANCEL or the completed update is ending the dialog
  // While one of the dialog's own notices or message boxes is open over it.
  kUnderCaution,
  kUnderClose,  // the restart notice of the close logic
  kUnderCompletion,
  kUnderFailure,  // "Update Failed." and the message boxes of a failed start
  kUnderStillWriting,
  kUnderAbout,
};

// What a command asks of the dialog.
enum class UpdateCommand : uint8_t {
  kSelectDrive,  // CBN_SELCHANGE of the drive list: qualifies the drive, which sends commands to it
  kStart,        // BN_CLICKED of "Update Start"
  kCancel,       // BN_CLICKED of CANCEL
  kAbout,        // the menu's About
  kClose,        // the close request (WM_CLOSE, SC_CLOSE)
  kPoll,         // timer 107
};

// True when the phase admits the command; a command not admitted does nothing at all.
bool Admits(UpdatePhase phase, UpdateCommand command);

}  // namespace fwu
