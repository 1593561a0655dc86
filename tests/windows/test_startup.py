"""The startup search and the licence, on the program itself: the message boxes it ends with,
the licence declined, a second start, and an ASPI layer planted beside the program."""
import shutil

import pytest

from wine_case import CAPTION, PROGRAM, Machine, windows_path

WRONG_MODEL = "D:1016:iq;product=DVD-ROM QK-M4807"
NAMES = {"winxp": "XP", "win7": "win7 (64-bit)", "win10": "win10 (64-bit)"}


def machine(name, version, language, drives, what, *values, aspi=None):
    return pytest.param(Machine(version, language, what, drives=drives, aspi=aspi), *values, id=name)


# No drive at all: the drive-not-found box.
@pytest.mark.parametrize("machine", [
    machine(name, version, language, [], f"{NAMES.get(version, version)}: no drive; the drive-not-found box")
    for name, version, language in [("xp-no-drive", "winxp", "en"), ("xp-no-drive-ja", "winxp", "ja"),
                                    ("win7-no-drive", "win7", "en"), ("win10-no-drive", "win10", "en")]
])
def test_no_drive(case, machine):
    case.start_program()
    case.expect_box("StartupTargetNotFound")
    case.expect_exit(0)
    case.end()


def box(name, version, language, drive, key, what):
    return machine(name, version, language, [drive], what, key)


# The program finds the drives and ends with the message box whose table text names the outcome
# (firmware current, drive not found).
@pytest.mark.parametrize("machine, key", [
    *[case for version in ("winxp", "win2k", "win7", "win10") for case in (
        box(f"{version}-firmware-current", version, "en", "D:1018:iq", "StartupFirmwareCurrent",
            f"{NAMES.get(version, version)}: a current drive; the firmware-current box"),
        box(f"{version}-wrong-model", version, "en", WRONG_MODEL, "StartupTargetNotFound",
            f"{NAMES.get(version, version)}: a drive of another model; the drive-not-found box"))],
    box("98-firmware-current", "win98", "en", "D:1018:iq", "StartupFirmwareCurrent",
        "98: a current drive over the ASPI adapter; the firmware-current box"),
    box("98-firmware-current-ja", "win98", "ja", "D:1018:iq", "StartupFirmwareCurrent",
        "98, Japanese: a current drive; the firmware-current box"),
    box("me-firmware-current-ja", "winme", "ja", "D:1018:iq", "StartupFirmwareCurrent",
        "Me, Japanese: a current drive; the firmware-current box"),
    box("98-wrong-model", "win98", "en", WRONG_MODEL, "StartupTargetNotFound",
        "98: a drive of another model; the drive-not-found box"),
])
def test_box(case, machine, key):
    case.predict("--licence", "decline")
    case.start_program()
    case.expect_box(key)
    case.expect_exit(0)
    case.end()


# A drive that needs the update; the licence is declined with Not Agree or Esc (its cancel):
# exit 0, nothing changed.
@pytest.mark.parametrize("machine, how", [
    machine(name, version, language, ["D:1016:iq"],
            f"{version}: the licence declined ({how}); nothing changes", how)
    for name, version, language, how in [
        ("xp-licence-declined", "winxp", "en", "decline"),
        ("2k-licence-declined", "win2k", "en", "decline"),
        ("98-licence-declined", "win98", "en", "decline"),
        ("98-licence-esc-ja", "win98", "ja", "esc")]
])
def test_licence_declined(case, machine, how):
    case.predict("--licence", "decline")
    case.list_registry("before")
    case.start_program()
    case.licence(how, guard=True, screen=True)
    case.expect_exit(0)
    if case.ui.count(CAPTION) != "0":
        case.fail("a window was left open")
    case.list_registry("after")
    if not case.same_registry():
        case.fail("the registry changed")
    case.end()


# A second start while the first shows its box ends at once (at the mutex, before it reaches
# the drive), with 0 and no window.
@pytest.mark.parametrize("machine", [
    machine("98-second-instance", "win98", "en", ["D:1018:iq"],
            "98: a second start while the first shows its box ends at once"),
])
def test_second_instance(case, machine):
    case.predict("--licence", "decline")
    case.start_program()
    if case.ui.wait(CAPTION, 60000):
        with open(case.dir / "second.log", "wb") as out:
            status = case.wine(PROGRAM, wait=60, stdout=out,
                               cwd=case.prefix / "drive_c" / "Program Files" / "Korvata").returncode
        if status != 0:
            case.fail(f"the second instance ended with status {status}")
        count = case.ui.count(CAPTION)
        if count != "1":
            case.fail(f"{count} windows with the caption, expected the first instance's only")
        case.say(f"a second start ended with status {status}; windows with the caption: {count}")
        picture = case.dir / "after-second.png"
        if case.ui.screen(windows_path(picture)):
            case.picture(picture, "the screen after the second start")
    else:
        case.fail("the first instance showed no box")
    case.expect_box("StartupFirmwareCurrent")
    case.expect_exit(0)
    case.end()


# No ASPI layer in the system directory; the adapter beside the program and in the current
# folder, where a search by bare name would find it: the program loads only the system
# directory's, so nothing reaches the drive.
@pytest.mark.parametrize("machine", [
    machine("98-planted-library", "win98", "en", ["D:1018:iq"],
            "98: an ASPI layer beside the program only is not loaded", aspi=False),
])
def test_98_planted_library(case, machine):
    (case.prefix / "drive_c" / "windows" / "system32" / "wnaspi32.dll").unlink(missing_ok=True)
    shutil.copy(case.bench.build / "stand_ins" / "wnaspi32.dll",
                case.prefix / "drive_c" / "Program Files" / "Korvata" / "wnaspi32.dll")
    case.wine("reg", "add", r"HKCU\Software\Wine\DllOverrides", "/v", "wnaspi32", "/d", "native", "/f")
    case.start_program()
    # The ASPI transport's Open shows its message with the application's name as caption.
    case.expect_box("AspiInitializeFail", caption="QKM4806UP")
    case.expect_box("StartupTargetNotFound")
    case.expect_exit(0)
    # No ASPI layer was loaded, so nothing reached the drive.
    (case.dir / "predicted-commands-D.txt").write_text("")
    case.end()
