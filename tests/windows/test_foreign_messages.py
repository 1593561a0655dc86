"""Another program's messages to the update dialog at the moments where only the dialog's phase
keeps them from acting: after a failed update, under the restart notice that a close request
brings up, a CANCEL click just after the worker's end (CANCEL is disabled then), and a burst of
timer messages while the worker writes. Each case walks a plain road; the drives' commands must be
the simulated PC's for that road (Case.end), and the user must see what the plain road shows."""
import time

import pytest

from test_roads import FAST, TWO_DRIVES, road, select_second_drive
from wine_case import CAPTION

BOX = f"{CAPTION}@65535"


def sent(case, ok, what):
    if not ok:
        case.fail(f"cannot send {what}")


def forge_start_and_list(case):
    """"Update Start" clicked, the list's notification, the list moved to the first drive and its
    notification: what another program may send the dialog."""
    update, ui = case.bench.update_window, case.ui
    sent(case, ui.notify(update, 1006, "BN_CLICKED"), "Update Start")
    sent(case, ui.notify(update, 1000, "CBN_SELCHANGE"), "the list's notification")
    sent(case, ui.movesel(update, 1000, 0), "the list's move")
    sent(case, ui.notify(update, 1000, "CBN_SELCHANGE"), "the list's notification")
    sent(case, ui.post(update, "WM_COMMAND", 1006, 0), "Update Start")


def no_second_start(case):
    time.sleep(1)
    if case.ui.count(case.notice_window("start")) != "0":
        case.fail("a caution notice opened: the update started again")


# After a failed update only CANCEL is left: another program's "Update Start" click writes
# nothing again, and the list's notification sends no command to either drive.
@pytest.mark.parametrize("machine, options", [
    road("xp-forged-after-failure", "winxp", "en", FAST, "D:1018:iq,E:1016:iq;refuse-page=2",
         "XP: after a failed update another program sends Update Start and the list's "
         "notifications; only CANCEL acts"),
])
def test_forged_after_failure(case, machine, options):
    update = case.bench.update_window
    case.road_registry()
    case.predict("--select", "1", "--update", "start", "--again")
    case.prepare_and_restart_to_dialog()
    case.look("update dialog", update)
    select_second_drive(case)
    if not case.ui.waittext(update, 115, case.table_text("StatusUpdateAllowed"), 20000):
        case.fail("the second drive was not offered for the update")
    case.update_start()
    case.notice_ok("caution notice", "start")
    case.follow_update(60)
    case.look("message box", BOX)
    case.has(65535, case.table_text("MessageUpdateFailed"))
    case.press(BOX, "OK", "OK")
    forge_start_and_list(case)
    case.say("another program sent Update Start and the list's notifications after the failure")
    no_second_start(case)
    case.window = update
    case.snap("update dialog after the failure and another program's messages")
    case.has(115, case.table_text("StatusUpdateFailed"))
    case.flags(1000, "v-")
    case.flags(1006, "v-")
    case.flags(1007, "ve")
    case.update_cancel()
    case.notice_ok("restart notice", "cancel")
    case.restored_and_restarted()
    case.further_start_licence()
    case.end()


# A close request brings up the restart notice; under it another program's "Update Start" click,
# the list's notification, another close request (SC_CLOSE) and a CANCEL click do nothing. OK
# leaves the dialog open, and the user's own update goes on as ever.
@pytest.mark.parametrize("machine, options", [
    road("xp-forged-under-close-notice", "winxp", "en", FAST, "E:1016:iq",
         "XP: under the restart notice of a close request, another program's Update Start, list "
         "notification, close request and CANCEL do nothing"),
])
def test_forged_under_close_notice(case, machine, options):
    update, ui = case.bench.update_window, case.ui
    case.road_registry()
    case.predict("--update", "start", "--again")
    case.prepare_and_restart()
    sent(case, ui.post(update, "WM_CLOSE", 0, 0), "the close request")
    case.say("another program sent the close request")
    case.notice("restart notice", "cancel")
    forge_start_and_list(case)
    sent(case, ui.post(update, "WM_SYSCOMMAND", "SC_CLOSE", 0), "SC_CLOSE")
    sent(case, ui.post(update, "WM_COMMAND", 1007, 0), "CANCEL")
    case.say("another program sent Update Start, the list's notifications, SC_CLOSE and CANCEL "
             "under the restart notice")
    no_second_start(case)
    if ui.count(case.notice_window("cancel")) != "1":
        case.fail("not one restart notice")
    case.press(case.notice_window("cancel"), 1, "OK")
    time.sleep(1)
    if ui.count(update) != "1":
        case.abandon("the update dialog ended")
    case.update_dialog()
    case.update_start()
    case.notice_ok("caution notice", "start")
    case.follow_update(60)
    case.completion()
    case.restored_and_restarted()
    case.further_start_firmware_current()
    case.end()


def closing_page_received(case, letter):
    """The drive has answered the closing page: four data pages, then a control page."""
    try:
        lines = (case.prefix / "boundary" / f"{letter}.drive.log").read_text(
            errors="replace").splitlines()
    except OSError:
        return False
    lines = [line for line in lines if not line.startswith("# ")]
    data = sum(line.startswith("cdb=1d0000800800 ") for line in lines)
    return data == 4 and bool(lines) and lines[-1].startswith("cdb=1d0000000800 ")


# CANCEL is disabled while the worker writes. Clicked by another program just after the worker's
# end, before the next tick has seen it, it does nothing: the completion notice comes.
@pytest.mark.parametrize("machine, options", [
    road("xp-cancel-after-worker-end", "winxp", "en", FAST, "E:1016:iq",
         "XP: another program's CANCEL clicks just after the worker's end; the completion notice "
         "comes all the same"),
])
def test_cancel_after_worker_end(case, machine, options):
    update, ui = case.bench.update_window, case.ui
    case.road_registry()
    case.predict("--update", "start", "--again")
    case.prepare_and_restart()
    case.update_start()
    case.notice_ok("caution notice", "start")
    deadline = time.time() + 60
    while not closing_page_received(case, case.drive_letter) and time.time() < deadline:
        time.sleep(0.05)
    if not closing_page_received(case, case.drive_letter):
        case.abandon("the drive never received the closing page")
    # The worker waits a twentieth of 2 s after the closing page, then ends; the next tick comes
    # up to 3 s later.
    time.sleep(0.3)
    clicks = 0
    deadline = time.time() + 5
    while time.time() < deadline and ui.count(case.notice_window("end")) != "1":
        if ui.count(update) != "1":
            break
        sent(case, ui.post(update, "WM_COMMAND", 1007, 0), "CANCEL")
        clicks += 1
    case.say(f"another program clicked CANCEL {clicks} times after the worker's end")
    if clicks == 0:
        case.fail("no CANCEL click came between the worker's end and its report")
    if ui.count(case.notice_window("cancel")) != "0":
        case.fail("the restart notice of CANCEL opened")
    case.completion()
    case.restored_and_restarted()
    case.further_start_firmware_current()
    case.end()


# A hundred timer messages 2 s into the update: the dialog's give-up goes by the clock from the
# worker's start, so nothing says "Update Failed." while the worker writes, and the bar stays where
# the clock has it.
@pytest.mark.parametrize("machine, options", [
    road("xp-timer-burst", "winxp", "en", FAST, "E:1016:iq",
         "XP: another program's burst of 100 timer messages during the write; no Update Failed."),
])
def test_timer_burst(case, machine, options):
    update, ui = case.bench.update_window, case.ui
    case.road_registry()
    case.predict("--update", "start", "--again")
    case.prepare_and_restart()
    case.update_start()
    case.notice_ok("caution notice", "start")
    time.sleep(2)
    sent(case, ui.post(update, "WM_TIMER", 107, 0, 100), "the timer messages")
    case.say("another program posted 100 timer messages 107")
    time.sleep(1)
    if ui.count(BOX) != "0":
        case.fail("a message box opened while the worker writes")
    case.window = update
    case.snap("update dialog after 100 forged timer messages")
    case.has(115, case.table_text("StatusNowUpdating"))
    progress = case.progress()
    if not progress.isdigit() or int(progress) > 10:
        case.fail(f"the progress bar shows {progress} after about 3 s")
    case.follow_update(60)
    case.completion()
    case.restored_and_restarted()
    case.further_start_firmware_current()
    case.end()
