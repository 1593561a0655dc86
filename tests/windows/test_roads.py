"""The update's roads, as a user meets them: the preparation and its restart, the update dialog,
the update and its failures, the restore and the last restart; each with the registry listed
before, during and after and compared with the simulated PC's prediction, and each drive's
commands compared with the prediction (Case.end)."""
import time

import pytest

from wine_case import CAPTION, Machine

FAST = "fast/QKM4806UP.exe"  # the program's sources with waits 20 times shorter


def road(name, version, language, program, drives, what, *marks, arch=None, **options):
    return pytest.param(Machine(version, language, what, program, drives.split(","), arch=arch),
                        options, id=name, marks=[pytest.mark.road, *marks])


# The whole road; the drive reports the new revision and a further start says the firmware is
# current. The first two at the real timings (the worker's 122 s settle, the 3 s polls, a real
# drive's times for the eject and the pages): the program itself on the NT family's pass-through
# in English, and over the 9x family's ASPI layer in Japanese.
@pytest.mark.parametrize("machine, options", [
    road("xp-whole-road", "winxp", "en", "QKM4806UP.exe", "E:1016:iq;times=real",
         "XP, English, the program at the real timings: the whole road, both restarts included",
         pytest.mark.long, poll=3),
    road("98-whole-road-ja", "win98", "ja", "QKM4806UP.exe", "D:1016:iq;times=real",
         "98, Japanese, the program over the ASPI adapter at the real timings: the whole road",
         pytest.mark.long, poll=3),
    road("xp-fault-unit-attention", "winxp", "en", FAST,
         "E:1016:iq;fault=SEND_DIAGNOSTIC:4:unit-attention",
         "XP: a UNIT ATTENTION (medium changed) at the check before the update, which the "
         "transport retries"),
    road("2k-whole-road", "win2k", "en", FAST, "E:1016:iq",
         "Windows 2000: the whole road, both restarts included"),
    road("win10-whole-road", "win10", "en", FAST, "E:1016:iq",
         "Windows 10, 64-bit, the program under WoW64: the whole road, both restarts included "
         "(Wine starts the Run value after the restart, where Windows 10 would not start a "
         "program that asks for administrator rights)"),
    # Windows 10 also came in 32-bit editions: no WoW64, one registry view, the drive's key
    # where every program reads it.
    road("win10-32-whole-road", "win10", "en", FAST, "E:1016:iq",
         "Windows 10, 32-bit: the whole road, both restarts included", arch="win32"),
    road("me-whole-road", "winme", "en", FAST, "D:1016:iq", "Me: the whole road over the ASPI adapter"),
])
def test_whole_road(case, machine, options):
    case.road_registry()
    case.predict("--update", "start", "--again")
    case.prepare_and_restart()
    case.update_start()
    case.notice_ok("caution notice", "start", guard=True)
    case.follow_update(300, poll=options.get("poll", 1))
    case.completion()
    case.restored_and_restarted()
    case.further_start_firmware_current()
    case.end()


# A drive that fails a transfer: "Update Failed.", only CANCEL left, then the restart notice,
# the restore and the restart; the drive keeps its firmware.
@pytest.mark.parametrize("machine, options", [
    # A drive that never answers the closing page: the request's own time-out (200 s) ends it.
    road("xp-fault-silent", "winxp", "en", FAST, "E:1016:iq;fault=SEND_DIAGNOSTIC:11:silent",
         "XP: the drive never answers the closing page", pytest.mark.long, follow=260),
    road("xp-transfer-fails", "winxp", "en", FAST, "E:1016:iq;refuse-page=2",
         "XP: the drive refuses the second transfer page"),
    # A fault of each kind in the update's path.
    road("xp-fault-check", "winxp", "en", FAST, "E:1016:iq;fault=SEND_DIAGNOSTIC:8:check=3/11/00",
         "XP: the second data page ends with CHECK CONDITION, medium error 11h/00h"),
    road("xp-fault-busy", "winxp", "en", FAST, "E:1016:iq;fault=SEND_DIAGNOSTIC:5:busy",
         "XP: the drive is busy (status 08h) at the first prepare page"),
    # A controller that cannot carry a data page (Wine's own answer, 32,768 bytes): refused
    # before any data page reaches the drive.
    road("xp-max-transfer-32768", "winxp", "en", FAST, "E:1016:iq;max-transfer=32768",
         "XP: the controller's maximum transfer is 32,768 bytes, a page is larger"),
    road("2k-transfer-fails", "win2k", "en", FAST, "E:1016:iq;refuse-page=2",
         "Windows 2000: the drive refuses the second transfer page"),
    road("me-transfer-fails-ja", "winme", "ja", FAST, "D:1016:iq;refuse-page=2",
         "Me, Japanese: the drive refuses the second transfer page"),
])
def test_transfer_fails(case, machine, options):
    case.road_registry()
    case.predict("--update", "start", "--again")
    case.prepare_and_restart()
    case.update_start()
    case.notice_ok("caution notice", "start")
    case.follow_update(options.get("follow", 60))
    box = f"{CAPTION}@65535"
    case.look("message box", box)
    case.has(65535, case.table_text("MessageUpdateFailed"))
    case.press(box, "OK", "OK")
    case.window = case.bench.update_window
    case.snap("update dialog after the failure")
    case.has(115, case.table_text("StatusUpdateFailed"))
    case.flags(1000, "v-")
    case.flags(1006, "v-")
    case.flags(1007, "ve")
    if case.progress() != "0":
        case.fail("the progress bar is not at 0")
    case.update_cancel()
    case.notice_ok("restart notice", "cancel")
    case.restored_and_restarted()
    case.further_start_licence()
    case.end()


# CANCEL in the update dialog after a preparation: the restart notice, the restore and the
# restart; the drive keeps its firmware. The guard is asked at every window.
@pytest.mark.parametrize("machine, options", [
    road("98-cancel-after-preparation-ja", "win98", "ja", FAST, "D:1016:iq",
         "98, Japanese: CANCEL in the update dialog after the preparation; the guard asked at each window"),
])
def test_cancel_after_preparation(case, machine, options):
    case.road_registry()
    case.predict("--update", "cancel", "--again")
    case.prepare_and_restart(guard=True)
    case.update_cancel()
    case.notice_ok("restart notice", "cancel", guard=True)
    case.restored_and_restarted()
    case.further_start_licence()
    case.end()


# The confirmation declined: cancel, or Enter (which presses CANCEL, the default button).
# Nothing changes and nothing restarts.
@pytest.mark.parametrize("machine, options", [
    road("xp-confirmation-cancelled", "winxp", "en", FAST, "E:1016:iq",
         "XP: the restart confirmation cancelled", how="cancel"),
    road("98-confirmation-enter-ja", "win98", "ja", FAST, "D:1016:iq",
         "98, Japanese: Enter on the restart confirmation presses CANCEL", how="enter"),
])
def test_confirmation_declined(case, machine, options):
    case.road_registry()
    case.predict("--confirm", "cancel")
    case.watch_session()
    case.start_program()
    case.licence("agree", guard=True)
    case.confirm(options["how"], guard=True, screen=True)
    case.expect_exit(0)
    case.expect_no_restart()
    case.list_registry("after")
    if case.same_registry():
        case.say("the registry's watched parts are as they were at the start")
    else:
        case.fail("the registry changed")
    case.whole_registry_left()
    case.end()


# A system that needs no change: the update road at once; the dialog ends with exitCode 2, so
# nothing is restored and nothing restarts; the application key stays.
@pytest.mark.parametrize("machine, options", [
    road("xp-no-change-needed", "winxp", "en", FAST, "E:1016:iq",
         "XP: a system that needs no change, updated without a restart"),
    road("win10-no-change-needed", "win10", "en", FAST, "E:1016:iq",
         "Windows 10, 64-bit: a system that needs no change"),
])
def test_no_change_needed(case, machine, options):
    case.road_registry(seed=False)
    case.predict("--update", "start", "--again")
    case.watch_session()
    case.start_program()
    case.licence("agree")
    case.notice("close-applications notice", "close")
    case.list_registry("during")
    case.same_listing("during")
    case.press(case.notice_window("close"), 1, "OK")
    case.update_dialog()
    case.update_start()
    case.notice_ok("caution notice", "start")
    case.follow_update(60)
    case.completion()
    case.expect_exit(0)
    case.expect_no_restart()
    case.list_registry("after")
    case.same_listing("after")
    case.registry_left(True)
    case.further_start_firmware_current()
    case.end()


TWO_DRIVES = "D:1018:iq,E:1016:iq"


def select_second_drive(case):
    update = case.bench.update_window
    if not case.ui.select(update, 1000, 1):
        case.fail("cannot select the second drive")


# Two drives, D: current and E: needing the update: the startup search finds E:, the update
# dialog lists both with D: selected and "Update Start" disabled; the user selects E: and updates
# it. D: receives no firmware.
@pytest.mark.parametrize("machine, options", [
    road("xp-two-drives", "winxp", "en", FAST, TWO_DRIVES,
         "XP: two drives, D: current and E: needing the update; E: selected and updated"),
])
def test_two_drives(case, machine, options):
    update = case.bench.update_window
    case.road_registry()
    case.predict("--select", "1", "--update", "start", "--again")
    case.prepare_and_restart_to_dialog()
    case.look("update dialog", update)
    case.has(115, case.table_text("StatusUpdateNotNeeded"))
    case.flags(1006, "v-")
    select_second_drive(case)
    case.say("selected the second drive")
    if not case.ui.waittext(update, 115, case.table_text("StatusUpdateAllowed"), 20000):
        case.fail("the second drive was not offered for the update")
    case.snap("update dialog with the second drive selected")
    case.flags(1006, "ve")
    case.update_start()
    case.notice_ok("caution notice", "start")
    case.follow_update(120)
    case.completion()
    case.restored_and_restarted()
    case.further_start_firmware_current()
    case.end()


# Another program sends the update dialog what its controls would: under the caution notice an
# "Update Start" click and a list notification; while the worker writes, the list moved to the
# other drive, its notification, another "Update Start" click and the About command. None of them
# reaches a drive or starts a second worker: each drive's commands are those of the plain road.
@pytest.mark.parametrize("machine, options", [
    road("xp-forged-messages", "winxp", "en", FAST, TWO_DRIVES,
         "XP: another program's clicks and list notifications during the update; one write, to E: only"),
])
def test_forged_messages(case, machine, options):
    update, ui = case.bench.update_window, case.ui
    case.road_registry()
    case.predict("--select", "1", "--update", "start", "--again")
    case.prepare_and_restart_to_dialog()
    case.look("update dialog", update)
    select_second_drive(case)
    if not ui.waittext(update, 115, case.table_text("StatusUpdateAllowed"), 20000):
        case.fail("the second drive was not offered for the update")
    case.update_start()
    case.notice("caution notice", "start")
    if not ui.notify(update, 1006, "BN_CLICKED"):
        case.fail("cannot send Update Start")
    if not ui.notify(update, 1000, "CBN_SELCHANGE"):
        case.fail("cannot send the list's notification")
    case.say("another program sent Update Start and the list's notification under the caution notice")
    case.press(case.notice_window("start"), 1, "OK")
    time.sleep(1)
    if not ui.movesel(update, 1000, 0):
        case.fail("cannot move the list")
    if not ui.notify(update, 1000, "CBN_SELCHANGE"):
        case.fail("cannot send the list's notification")
    if not ui.notify(update, 1006, "BN_CLICKED"):
        case.fail("cannot send Update Start")
    if not ui.post(update, "WM_COMMAND", 32772, 0):
        case.fail("cannot send About")
    case.say("another program moved the list to the first drive and sent its notification, "
             "Update Start and About while the worker writes")
    time.sleep(1)
    if ui.count("About  Firmware Update Utility") != "0":
        case.fail("the About box opened")
    if ui.count(case.notice_window("start")) != "0":
        case.fail("a second caution notice opened")
    case.follow_update(120)
    case.completion()
    case.restored_and_restarted()
    case.further_start_firmware_current()
    case.end()
