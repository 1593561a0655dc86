"""One Wine case: a fresh prefix of its own (a copy of a booted template), its Windows version and
locale, the program installed, drives at the system's boundary; the UI driver as its user, and
what it saw and did kept in build/wine-output/CASE/ (texts, pictures, transcript, listings and
the drives' command logs beside the simulated PC's prediction).

A check that does not hold is noted (log.txt, the transcript) and the case goes on, as a user who
reports everything they see would; `Case.end` compares the drives' commands and fails the test
with every note. A window that never comes ends the case at once (Abandoned): nothing that would
follow it can be waited for."""
import os
import re
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

import registry
from uidriver import UIDriver, parse_texts

CAPTION = "Firmware Update Utility"
PROGRAM_DIR = r"C:\Program Files\Korvata"
PROGRAM = PROGRAM_DIR + r"\QKM4806UP.exe"

# The queries a system sends before a shutdown, a logoff and a suspend, and the guard's answers.
GUARD_QUERIES = [
    ("WM_QUERYENDSESSION", 0, "0x00000000"),
    ("WM_ENDSESSION", 1, "0x00000000"),
    ("WM_POWERBROADCAST", 0, "0x424D5144"),
    ("WM_POWERBROADCAST", 1, "0x424D5144"),
    ("WM_POWER", 1, "0xFFFFFFFF"),
]

# The text control of each notice, per language.
NOTICE_IDS = {
    "close": {"en": 102, "ja": 108},
    "confirmation": {"en": 105, "ja": 106},
    "cancel": {"en": 109, "ja": 110},
    "end": {"en": 111, "ja": 112},
    "start": {"en": 113, "ja": 114},
}


class Abandoned(AssertionError):
    """A window that never came, or a restart that never happened: the case stops waiting."""


@dataclass
class Machine:
    """What a case's machine is: its Windows version and locale, the program file installed (a
    file of the Windows build, or None), its drives at the system's boundary
    ("LETTER:REVISION:HWCODE[;KEY=VALUE...]", the first the one the dialog shows first), whether
    the 9x family's ASPI adapter goes into its system directory (by default on that family), the
    prefix's architecture (by default 64-bit for Windows 7 and 10, as the systems the program
    meets there are: the 32-bit program then runs under WoW64), and what the case shows (the
    gallery's line)."""
    version: str
    language: str
    what: str
    program: str | None = "QKM4806UP.exe"
    drives: list = field(default_factory=list)
    aspi: bool | None = None
    arch: str | None = None
    env: dict = field(default_factory=dict)

    def __post_init__(self):
        if self.arch is None:
            self.arch = "win64" if self.version in ("win7", "win10") else "win32"

    @property
    def family(self):
        return "98" if self.version in ("win98", "winme") else "xp"


class Bench:
    """The paths of the test bench, and the program's text tables."""

    def __init__(self, root: Path):
        self.root = root
        self.build = Path(os.environ.get("FWU_WIN_BUILD", root / "build" / "win")).resolve()
        self.out = Path(os.environ.get("FWU_WINE_OUTPUT", root / "build" / "wine-output")).resolve()
        self.prefixes = root / "build" / "wine-prefixes"
        self.uidriver = self.build / "tools" / "uidriver.exe"
        self.regtool = self.build / "tools" / "regtool.exe"
        self.prediction = Path(os.environ.get(
            "FWU_ROAD_PREDICTION", root / "build" / "native" / "tests" / "fwu_road_prediction"))
        self.fit_drive = root / "tests" / "boundary" / "fit-drive"
        # Every process of a case loads it (the loader picks its 32- or 64-bit build by $LIB).
        self.boundary_library = str(root / "build" / "boundary" / "$LIB" / "libfwu_boundary_drive.so")
        self.wines_own = registry.wines_own(root / "tests" / "windows" / "registry-wine")
        identity = (root / "drive" / "drive_identity.h").read_text()
        self.model = re.search(r'kDriveModel = "(.*)";', identity).group(1)
        self.license_window = f"Firmware Update Utility For  {self.model}"
        self.update_window = f"Firmware Update Utility Ver.5.2.0 for  {self.model}"
        self._tables = {}

    def table(self, language):
        if language not in self._tables:
            entries = {}
            for line in (self.root / "resources" / f"texts.{language}.tsv").read_text().splitlines():
                fields = line.split("\t")
                if len(fields) >= 2 and fields[0] not in entries:
                    entries[fields[0]] = fields[1]
            self._tables[language] = entries
        return self._tables[language]

    def table_text(self, key, language):
        """A table entry as the program shows it, escaped as the UI driver prints texts (a key the
        Japanese table lacks is shown in English); its "%s" is the drive's model."""
        text = self.table(language).get(key)
        if text is None:
            text = self.table("en").get(key, "")
        return text.replace('\\"', '"').replace("%s", self.model)

    def template_text(self, control):
        """The text the resource script gives a control id (the notices' fixed texts)."""
        symbol = None
        for line in (self.root / "resources" / "resource.h").read_text().splitlines():
            f = line.split()
            if len(f) >= 3 and f[0] == "#define" and f[1].startswith("IDC_") and f[2] == str(control):
                symbol = f[1]
                break
        if symbol is None:
            return ""
        pattern = re.compile(r'^ *LTEXT *"(.*)", *' + re.escape(symbol) + ",")
        for line in (self.root / "resources" / "program.rc").read_text().splitlines():
            m = pattern.match(line)
            if m:
                return m.group(1)
        return ""


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Case:
    def __init__(self, name, bench: Bench, display, template):
        self.name = name
        self.bench = bench
        self.display = display
        self.template = template
        self.dir = bench.out / name
        self.prefix = bench.prefixes / name
        self.ui = UIDriver(self, bench.uidriver)
        self.failures = []
        self.shown = 0
        self.window = None
        self.texts_file = None
        self.drives = []
        self.language = "en"
        self.family = "xp"
        self.drive_letter = ""
        self.subtrees = []
        self.watch_count = 0
        self.watch_log = None
        self.program_process = None
        self.background = []
        self.ended = False
        self.compare_commands = True
        self.env = {}
        self.started = time.time()

    # ---- the case's records ----------------------------------------------------------------

    def note(self, text):
        print(f"  {text}")
        with open(self.dir / "log.txt", "a") as log:
            log.write(text + "\n")

    def say(self, text):
        """The transcript: what the user saw and did, in order."""
        with open(self.dir / "transcript.txt", "a") as transcript:
            transcript.write(f"[{time.strftime('%H:%M:%S')}] {text}\n")

    def fail(self, text):
        self.note(f"FAIL: {text}")
        self.say(f"FAIL: {text}")
        self.failures.append(text)

    def abandon(self, text):
        self.fail(text)
        raise Abandoned("\n".join(self.failures))

    def picture(self, path, what):
        with open(self.dir / "pictures.txt", "a") as pictures:
            pictures.write(f"{Path(path).name}\t{what}\n")

    # ---- Wine ------------------------------------------------------------------------------

    def wine(self, *args, wait=60, stdout=None, cwd=None, env=None):
        """wine with a time-out, no standard input, and its messages in the case's wine.log."""
        with open(self.dir / "wine.log", "ab") as log:
            result = subprocess.run(["timeout", str(wait), "wine", *map(str, args)],
                                    env=env or self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                                    stdout=stdout or subprocess.PIPE, stderr=log)
        if result.stdout is not None:
            result.stdout = result.stdout.decode("utf-8", "surrogateescape")
        return result

    def wine_background(self, *args, wait, stdout=None, cwd=None):
        with open(self.dir / "wine.log", "ab") as log:
            process = subprocess.Popen(["timeout", str(wait), "wine", *map(str, args)],
                                       env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                                       stdout=stdout or subprocess.DEVNULL, stderr=log,
                                       start_new_session=True)
        self.background.append(process)
        return process

    def stop_wine(self):
        for command in (["wineserver", "-k"], ["wineserver", "-w"]):
            try:
                subprocess.run(["timeout", "30", *command], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except OSError:
                pass

    # ---- the machine -----------------------------------------------------------------------

    def begin(self, machine: Machine):
        """A fresh prefix for the case: a copy of the booted template, with the Windows version
        and locale. The prefix's wineserver stays up for the whole case, restarts included, as
        the machine's kernel would: HKEY_DYN_DATA lives only in it."""
        self.machine = machine
        self.language = machine.language
        self.family = machine.family
        if self.dir.exists():
            shutil.rmtree(self.dir)
        self.dir.mkdir(parents=True)
        for name in ("log.txt", "transcript.txt", "pictures.txt"):
            (self.dir / name).touch()
        (self.dir / "what.txt").write_text(machine.what + "\n")
        print(f"case {self.name} ({machine.version}, {machine.language})")
        if self.prefix.exists():
            shutil.rmtree(self.prefix)
        subprocess.run(["cp", "-a", str(self.template), str(self.prefix)], check=True)
        locale = "ja_JP.UTF-8" if machine.language == "ja" else "C.UTF-8"
        env = {k: v for k, v in os.environ.items()
               if k not in ("WINEDLLOVERRIDES", "FWU_STANDIN_DRIVES", "FWU_STANDIN_TIMES")}
        env.update(WINEARCH=machine.arch, WINEDEBUG="-all", WINEPREFIX=str(self.prefix),
                   LANG=locale, LC_ALL=locale, DISPLAY=self.display,
                   LD_PRELOAD=self.bench.boundary_library)
        env.update(machine.env)
        self.env = env
        subprocess.run(["wineserver", "-p"], env=env, stderr=subprocess.DEVNULL)
        if self.wine("reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", machine.version,
                     "/f").returncode:
            self.fail("cannot set the version")
        (self.prefix / "drive_c" / "Program Files" / "Korvata").mkdir(parents=True, exist_ok=True)
        self.say(f"a fresh {machine.version} machine, locale {machine.language}")

    def install_program(self, file):
        shutil.copy(self.bench.build / file,
                    self.prefix / "drive_c" / "Program Files" / "Korvata" / "QKM4806UP.exe")
        self.say(f"installed {file} as {PROGRAM}")

    def install_drive(self, spec):
        """A drive "LETTER:REVISION:HWCODE[;KEY=VALUE...]" at the system's boundary
        (tests/boundary/fit-drive), which Wine then reports as a CD-ROM. The KEY=VALUE lines are
        the placeholder's own (times=real, refuse-page=2, fault=SEND_DIAGNOSTIC:8:busy, ...)."""
        letter, revision, rest = spec.split(":", 2)
        code, *lines = rest.split(";")
        with open(self.dir / "wine.log", "ab") as log:
            result = subprocess.run([str(self.bench.fit_drive), letter, f"revision={revision}",
                                     f"hwcode={code}", *lines], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        if result.returncode:
            self.fail(f"cannot fit the drive {letter}:")
            return
        file = Path(result.stdout.decode().strip())
        self.drives.append(letter)
        placeholder = " ".join(line for line in file.read_text().splitlines()
                               if not line.startswith("#"))
        self.say(f"a drive at the system's boundary as {letter}: ({placeholder})")

    def drives_ready(self):
        """The drives just installed become the system's. Wine's mount manager reads the
        prefix's devices when the prefix's services start, which the first Wine command of the
        case did; so the prefix starts again, as a machine whose drives were fitted while it was
        off."""
        if not self.drives:
            return
        self.stop_wine()
        subprocess.run(["wineserver", "-p"], env=self.env, stderr=subprocess.DEVNULL)
        # The boot that the next Wine program starts (the UI driver, which then waits for it)
        # fits the new drives into the registry; nothing else reads the registry before it ends.
        self.ui.exitcode("wineboot.exe", 60000, wait=90)

    def install_aspi_adapter(self):
        """The ASPI layer of the 9x family: Wine's own is a stub, so the adapter carries ASPI
        over the system's pass-through to the same drives; in the system directory, where the
        program loads it from, and preferred to Wine's own."""
        shutil.copy(self.bench.build / "stand_ins" / "wnaspi32.dll",
                    self.prefix / "drive_c" / "windows" / "system32" / "wnaspi32.dll")
        self.wine("reg", "add", r"HKCU\Software\Wine\DllOverrides", "/v", "wnaspi32", "/d",
                  "native", "/f")
        self.say("the ASPI adapter over the system's pass-through")

    def set_up(self, machine: Machine):
        """The whole machine: the prefix, the program, the drives, and on the 9x family the
        ASPI adapter."""
        self.begin(machine)
        if machine.program:
            self.install_program(machine.program)
        for spec in machine.drives:
            self.install_drive(spec)
        self.drives_ready()
        self.drive_letter = machine.drives[0].split(":")[0] if machine.drives else ""
        self.subtrees = registry.SUBTREES[self.family]
        if machine.aspi if machine.aspi is not None else self.family == "98":
            self.install_aspi_adapter()

    # ---- the drives' commands --------------------------------------------------------------

    def placeholder_options(self):
        options = []
        for letter in self.drives:
            options += ["--placeholder", f"{letter}={self.prefix}/boundary/{letter}.drive"]
        return options

    def same_commands(self):
        """Each drive received the commands the simulated PC predicts, in the same order and
        with the same bytes (the command logs without their comment lines)."""
        for letter in self.drives:
            log = self.prefix / "boundary" / f"{letter}.drive.log"
            lines = log.read_text(errors="surrogateescape").splitlines(True) if log.exists() else []
            commands = self.dir / f"commands-{letter}.txt"
            commands.write_text("".join(l for l in lines if not l.startswith("# ")),
                                errors="surrogateescape")
            (self.dir / f"commands-{letter}.notes").write_text(
                "".join(l for l in lines if l.startswith("# ")), errors="surrogateescape")
            state = self.prefix / "boundary" / f"{letter}.drive.state"
            if state.exists():
                shutil.copy(state, self.dir / f"drive-{letter}.state")
            diff = self.dir / f"commands-{letter}.diff"
            with open(diff, "w") as out:
                same = subprocess.run(["diff", "-u", str(self.dir / f"predicted-commands-{letter}.txt"),
                                       str(commands)], stdout=out, stderr=subprocess.STDOUT).returncode == 0
            if same:
                count = len(commands.read_text(errors="surrogateescape").splitlines())
                self.say(f"the drive {letter}: received {count} commands, as the simulated PC predicts")
                diff.unlink()
            else:
                self.fail(f"the drive {letter} received other commands than the simulated PC "
                          f"predicts: see commands-{letter}.diff")

    def end(self):
        """The case's last check: every drive's commands beside the prediction; then the test
        fails with every note of the case."""
        self.ended = True
        if self.drives and self.compare_commands:
            self.same_commands()
        assert not self.failures, "\n".join(self.failures)

    def finish(self):
        """After the test, whatever ended it: the command logs kept, the prefix's processes
        stopped, the prefix removed (unless KEEP_PREFIX=1)."""
        if not self.env:
            return
        if not self.ended and self.drives and self.compare_commands:
            self.same_commands()
        self.stop_wine()
        for process in self.background:
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except OSError:
                    pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if self.program_process and self.program_process.poll() is None:
            self.program_process.kill()
            self.program_process.wait()
        boots = self.prefix / ".fwu-boundary-boot"
        if boots.exists():
            shutil.copy(boots, self.dir / "boots.txt")
        if os.environ.get("KEEP_PREFIX", "0") != "1":
            shutil.rmtree(self.prefix, ignore_errors=True)

    # ---- the registry ----------------------------------------------------------------------

    def seed_registry(self):
        """The registry the simulated PC of the family starts with, whose disc drive settings
        need the preparation road."""
        seed = self.dir / "seed.txt"
        with open(seed, "wb") as out:
            if subprocess.run([str(self.bench.prediction), "--typical", self.family],
                              stdout=out, env=self.env).returncode:
                self.fail("no typical registry")
                return
        if self.wine(self.bench.regtool, "import", windows_path(seed), wait=60).returncode:
            self.fail("cannot import the typical registry")
        self.say(f"registry of a typical {self.family} machine whose drive settings need the preparation")

    def list_registry(self, name):
        """The watched parts as the prefix holds them now, in registry-NAME.txt."""
        raw = self.dir / f"registry-{name}.raw"
        # A key that the system changes while it is being listed cannot be read whole; a second
        # try after a moment lists it as it then stands.
        for attempt in range(3):
            if self.wine(self.bench.regtool, "list", windows_path(raw), *self.subtrees,
                         wait=60).returncode == 0:
                break
            if attempt == 2:
                self.fail(f"cannot list the registry ({name})")
            time.sleep(1)
        text = registry.read_text(raw) if raw.exists() else ""
        registry.write_text(self.dir / f"registry-{name}.txt",
                            registry.listing_without_wines_own(text, self.bench.wines_own))

    def export_registry(self, name):
        """The whole registry as Wine's regedit exports it, in registry-NAME.reg, and one line
        per key and per value ("[KEY]<TAB>"name"=value") in registry-NAME.lines."""
        file = self.dir / f"registry-{name}.reg"
        # In the program's view: a 64-bit prefix's own regedit would show the 64-bit one.
        regedit = (r"C:\windows\syswow64\regedit.exe" if self.machine.arch == "win64"
                   else "regedit")
        if self.wine(regedit, "/E", windows_path(file), wait=120).returncode:
            self.fail("regedit /E failed")
            return
        lines = registry.export_lines(file.read_bytes(), self.bench.wines_own)
        registry.write_text(self.dir / f"registry-{name}.lines", "".join(l + "\n" for l in lines))

    def predict(self, *road):
        """What the simulated PC does on the same start: with the listing from before the first
        start when the case made one, and with the case's drives; the commands it predicts each
        drive receives land in predicted-commands-LETTER.txt."""
        options = []
        if (self.dir / "registry-before.txt").exists():
            options = ["--registry", str(self.dir / "registry-before.txt"),
                       "--during", str(self.dir / "predicted-during.txt"),
                       "--after", str(self.dir / "predicted-after.txt"), *self.subtrees]
        output = self.dir / "prediction.txt"
        with open(output, "wb") as out:
            status = subprocess.run(
                [str(self.bench.prediction), "--os", self.family, "--lang", self.language,
                 *self.placeholder_options(), "--commands", str(self.dir / "predicted-commands"),
                 *road, *options], env=self.env, stdout=out, stderr=subprocess.STDOUT).returncode
        if status:
            self.fail(f"no prediction: {output.read_text().rstrip()}")
            return
        self.say("the simulated PC predicts for this start:")
        for line in output.read_text().splitlines():
            self.say(f"    {line}")

    def same_listing(self, name):
        """The prefix's listing NAME is the one the simulated PC predicts."""
        diff = self.dir / f"registry-{name}.diff"
        with open(diff, "w") as out:
            same = subprocess.run(["diff", "-u", str(self.dir / f"predicted-{name}.txt"),
                                   str(self.dir / f"registry-{name}.txt")], stdout=out,
                                  stderr=subprocess.STDOUT).returncode == 0
        if same:
            self.say(f"the registry ({name}): as the simulated PC predicts")
            diff.unlink()
        else:
            self.fail(f"the registry ({name}) differs from the prediction: see registry-{name}.diff")

    def same_registry(self):
        """The watched parts after the road are as they were before it, byte for byte."""
        return ((self.dir / "registry-before.txt").read_bytes()
                == (self.dir / "registry-after.txt").read_bytes())

    def registry_left(self, application_key_stays):
        """What the road left, compared with the start, in the watched parts (the application
        key must stay or be gone) and in the whole registry."""
        left = registry.differences(registry.read_text(self.dir / "registry-before.txt"),
                                    registry.read_text(self.dir / "registry-after.txt"))
        registry.write_text(self.dir / "registry-left.txt", "".join(l + "\n" for l in left))
        if left:
            self.say("left in the registry, compared with the start:")
            for line in left:
                self.say(f"    {line}")
        else:
            self.say("the registry's watched parts are as they were at the start")
        if any(registry.NOT_ON_PURPOSE in line for line in left):
            self.fail("the registry holds a difference no road leaves on purpose: see registry-left.txt")
        stays = any("the application key stays" in line for line in left)
        if stays != application_key_stays:
            self.fail(f"the application key {'is gone' if application_key_stays else 'stays'}")
        self.whole_registry_left()

    def whole_registry_left(self):
        """The whole registry: outside the watched parts, nothing may differ (what Wine itself
        writes is left out of the exports)."""
        self.export_registry("after")
        before = self.dir / "registry-before.lines"
        after = self.dir / "registry-after.lines"
        changed = registry.outside(
            registry.read_text(before).splitlines() if before.exists() else [],
            registry.read_text(after).splitlines() if after.exists() else [], self.subtrees)
        diff = self.dir / "registry-whole.diff"
        registry.write_text(diff, "".join(l + "\n" for l in changed))
        if changed:
            self.fail("the whole registry changed outside the watched parts: see registry-whole.diff")
        else:
            self.say("the whole registry: nothing else differs, but for what Wine itself writes")
            diff.unlink()

    # ---- what the user sees ----------------------------------------------------------------

    def table_text(self, key):
        return self.bench.table_text(key, self.language)

    def look(self, what, window, seconds=60):
        """The window appears within the time; its texts and a picture are kept (snap)."""
        self.window = window
        if not self.ui.wait(window, seconds * 1000, wait=seconds + 30):
            self.shown += 1
            png = self.dir / f"{self.shown:02d}-screen.png"
            if self.ui.screen(windows_path(png)):
                self.picture(png, f"the screen when the {what} did not appear")
            self.abandon(f"no {what} appeared")
        self.snap(what)

    def snap(self, what):
        """The window of the last look as it is now: its texts and the transcript, its picture
        among the case's pictures."""
        self.shown += 1
        base = self.dir / f"{self.shown:02d}-{what.replace(' ', '-')}"
        self.texts_file = base.with_name(base.name + ".txt")
        raw = self.ui.texts_raw(self.window)
        self.texts_file.write_text(raw, errors="surrogateescape")
        png = base.with_name(base.name + ".png")
        if self.ui.shot(self.window, windows_path(png)):
            self.picture(png, what)
        controls = self.texts()
        self.say(f'shown: {what} ("{controls[0].text if controls else ""}")')
        with open(self.dir / "transcript.txt", "a", errors="surrogateescape") as transcript:
            for c in controls[1:]:
                if c.visible:
                    transcript.write(f'    {c.cls} {c.id}{"" if c.enabled else " (disabled)"}: "{c.text}"\n')

    def texts(self):
        """The controls of the window the last snap kept."""
        return parse_texts(self.texts_file.read_text(errors="surrogateescape"))

    def screen(self, what):
        """A picture of the whole screen as it is now (where the windows stand on it)."""
        self.shown += 1
        png = self.dir / f"{self.shown:02d}-screen-{what.replace(' ', '-')}.png"
        if self.ui.screen(windows_path(png)):
            self.picture(png, f"the screen: {what}")

    def has(self, control, text):
        """The last window's control shows the text (id 0: the window's caption)."""
        controls = self.texts()
        if not any(c.id == str(control) and c.text == text for c in controls):
            actual = "\n".join(c.text for c in controls if c.id == str(control))
            self.fail(f'control {control} shows "{actual}", not "{text}"')

    def flags(self, control, expected):
        """The last window's control is shown and enabled as given: "ve", "v-", "--"."""
        actual = next((c.flags for c in self.texts() if c.id == str(control)), "")
        if actual != expected:
            self.fail(f'control {control} has the flags "{actual}", expected "{expected}"')

    def press(self, window, button, label):
        """A button that ends its window."""
        if not self.ui.press(window, button):
            self.fail(f"cannot press {label}")
        self.say(f'pressed "{label}"')

    def click(self, window, button, label):
        """A button that does not end its window."""
        if not self.ui.click(window, button):
            self.fail(f"cannot press {label}")
        self.say(f'pressed "{label}"')

    def type_key(self, window, key, stays):
        """Types the key; the window must stay open (stays) or the key must end it."""
        self.ui.key(window, key)
        count = self.ui.count(window)
        self.say(f"typed {key}: the window {'closed' if count == '0' else 'stays open'}")
        if stays and count == "0":
            self.fail(f"{key} closed the window")
        if not stays and count != "0":
            self.fail(f"{key} left the window open")

    def guard(self, window):
        """The queries a system sends before a shutdown, a logoff and a suspend are refused
        while the window is shown, and it stays open."""
        for message, wparam, expected in GUARD_QUERIES:
            answer = self.ui.send(window, message, wparam)
            self.say(f"asked {message}({wparam}): {answer}")
            if answer != expected:
                self.fail(f"{message}({wparam}) answered {answer}, expected {expected}")
        if self.ui.count(window) != "1":
            self.fail("the window did not stay open")

    def progress(self):
        return self.ui.progress(self.bench.update_window, 1012)

    def expect_box(self, key, caption=None):
        """A message box shows that text of the tables; then OK."""
        box = f"{caption or CAPTION}@65535"
        self.look("message box", box)
        self.has(0, caption or CAPTION)
        self.has(65535, self.table_text(key))
        self.press(box, "OK", "OK")

    # ---- the roads' windows ----------------------------------------------------------------

    def notice_id(self, kind):
        return NOTICE_IDS[kind][self.language]

    def notice_window(self, kind):
        return f"{CAPTION}@{self.notice_id(kind)}"

    def licence(self, how, guard=False, screen=False):
        """The licence dialog with its texts in the language; HOW is agree, decline (Not Agree)
        or esc."""
        window = self.bench.license_window
        self.look("licence dialog", window)
        if screen:
            self.screen("the licence dialog, centred")
        self.has(0, window)
        self.has(1, self.table_text("LicenseAgree"))
        self.has(2, self.table_text("LicenseNotAgree"))
        self.has(1004, self.table_text("LicenseText"))
        if guard:
            self.guard(window)
        if how == "agree":
            self.press(window, 1, self.table_text("LicenseAgree"))
        elif how == "decline":
            self.press(window, 2, self.table_text("LicenseNotAgree"))
        elif how == "esc":
            self.type_key(window, "esc", False)

    def notice(self, what, kind, text=None, guard=False):
        """A notice with its caption and text (the template's, or the one given); the guard
        asked and Esc, which leaves it open."""
        control = self.notice_id(kind)
        window = self.notice_window(kind)
        self.look(what, window)
        self.has(0, CAPTION)
        self.has(control, text if text is not None else self.bench.template_text(control))
        self.has(1, "OK")
        self.flags(1, "ve")
        self.flags(2, "--")
        if guard:
            self.guard(window)
            self.type_key(window, "esc", True)

    def notice_ok(self, what, kind, guard=False):
        self.notice(what, kind, guard=guard)
        self.press(self.notice_window(kind), 1, "OK")

    def confirm(self, how, guard=False, screen=False):
        """The restart confirmation; HOW is ok, cancel or enter (which presses CANCEL, the
        default button)."""
        window = self.notice_window("confirmation")
        cancel = "キャンセル" if self.language == "ja" else "CANCEL"
        self.notice("restart confirmation", "confirmation", self.table_text("RestartConfirmation"),
                    guard=guard)
        if screen:
            self.screen("the restart confirmation, centred")
        self.has(1006, cancel)
        if how == "ok":
            self.press(window, 1, "OK")
        elif how == "cancel":
            self.press(window, 1006, cancel)
        elif how == "enter":
            self.type_key(window, "enter", False)

    def drive_entry(self):
        """A drive entry as the transport of the family lists it: the first 29 characters."""
        if self.family == "xp":
            return f"{self.drive_letter}:   KORVATA {self.bench.model}"
        return f"0:0: KORVATA {self.bench.model}"

    def update_dialog(self, guard=False):
        """The update dialog after its scan, the drive listed and ready to be updated."""
        window = self.bench.update_window
        self.look("update dialog", window)
        self.has(1000, self.drive_entry())
        self.has(1006, self.table_text("DialogUpdateStart"))
        self.has(1007, self.table_text("DialogCancel"))
        self.has(115, self.table_text("StatusUpdateAllowed"))
        self.flags(1000, "ve")
        self.flags(1006, "ve")
        self.flags(1007, "ve")
        if self.progress() != "0":
            self.fail("the progress bar is not at 0")
        if guard:
            self.guard(window)
            self.type_key(window, "esc", True)

    def update_start(self):
        self.click(self.bench.update_window, 1006, self.table_text("DialogUpdateStart"))

    def update_cancel(self):
        self.click(self.bench.update_window, 1007, self.table_text("DialogCancel"))

    def follow_update(self, seconds, poll=1):
        """The progress bar moves while the worker writes, until the completion notice or a
        message box comes; its positions go to the transcript. Once it has moved, the dialog is
        kept as it looks then, with everything but its bar disabled; the guard refuses the
        queries and Esc leaves it open."""
        deadline = time.time() + seconds
        positions, last, moved = [], -1, False
        window = self.bench.update_window
        while time.time() < deadline:
            if (self.ui.count(self.notice_window("end")) == "1"
                    or self.ui.count(f"{CAPTION}@65535") == "1"):
                break
            reading = self.progress()
            if reading.isdigit() and int(reading) != last:
                position = int(reading)
                positions.append(reading)
                # Back to 0 is how a failed update ends; it moves back nowhere else.
                if position == 0 and last > 0:
                    break
                if position < last:
                    self.fail(f"the progress bar went back from {last} to {position}")
                last = position
                if not moved and position >= 4:
                    moved = True
                    self.window = window
                    self.snap("update dialog while updating")
                    self.has(115, self.table_text("StatusNowUpdating"))
                    self.flags(1000, "v-")
                    self.flags(1006, "v-")
                    self.flags(1007, "v-")
                    self.guard(window)
                    self.type_key(window, "esc", True)
            time.sleep(poll)
        self.say("the progress bar showed:" + "".join(f" {p}" for p in positions))
        if not moved:
            self.fail("the progress bar never moved on from its start")

    def completion(self):
        """The completion notice over the update dialog, which shows 100 % and "Update
        Complete."; then OK."""
        self.notice("completion notice", "end")
        notice_window = self.window
        self.window = self.bench.update_window
        self.snap("update dialog under the completion notice")
        self.has(115, self.table_text("StatusUpdateComplete"))
        if self.progress() != "100":
            self.fail("the progress bar is not at 100")
        self.press(notice_window, 1, "OK")

    # ---- the machine across its restarts ---------------------------------------------------

    def watch_session(self):
        """Another application, which the system asks to end the session before a restart; its
        log tells whether a restart happened."""
        self.watch_count += 1
        self.watch_log = self.dir / f"session-{self.watch_count}.log"
        self.watch_log.unlink(missing_ok=True)
        self.ui.start("watch", windows_path(self.watch_log), wait=900)
        for _ in range(100):
            if "ready" in self.session_log():
                return
            time.sleep(0.1)
        self.fail("the session watch did not start")

    def session_log(self):
        try:
            return self.watch_log.read_text(errors="replace").replace("\r", "")
        except OSError:
            return ""

    def expect_restart(self):
        """The system ends the session and boots again, within a minute; the boot has finished
        when Wine's boot program has, having started what the Run key names."""
        for _ in range(600):
            if "end-session" in self.session_log().splitlines():
                self.say("the system ended the session and restarted")
                self.note("restart")
                self.ui.exitcode("wineboot.exe", 60000, wait=90)
                return
            time.sleep(0.1)
        self.abandon("no restart within a minute")

    def expect_no_restart(self):
        """After the program's end nothing asks to end the session."""
        time.sleep(3)
        if "query-end-session" in self.session_log():
            self.fail("the system was restarted")
        else:
            self.say("no restart")

    def watch_boot_run(self):
        """The exit status of the run the boot started, once it ends (it is no child of the
        case's)."""
        status = self.dir / "boot-exit-status"
        status.unlink(missing_ok=True)
        with open(status, "wb") as out:
            self.ui.start("exitcode", "QKM4806UP.exe", 400000, wait=420, stdout=out)

    def expect_boot_run_exit(self):
        for _ in range(300):
            try:
                status = (self.dir / "boot-exit-status").read_text().replace("\r", "").rstrip("\n")
            except OSError:
                status = ""
            if status:
                if status == "0":
                    self.say("the program the boot started ended with exit status 0")
                else:
                    self.fail(f"the program the boot started ended with status {status}")
                return
            time.sleep(0.1)
        self.fail("the program the boot started did not end")

    def start_program(self, seconds=300):
        with open(self.dir / "program.log", "ab") as out, open(self.dir / "wine.log", "ab") as log:
            self.program_process = subprocess.Popen(
                ["timeout", str(seconds), "wine", PROGRAM], env=self.env,
                cwd=self.prefix / "drive_c" / "Program Files" / "Korvata",
                stdin=subprocess.DEVNULL, stdout=out, stderr=log)
        self.say(f"started {PROGRAM}")

    def expect_exit(self, expected):
        """The program the case started ends by itself with that status."""
        status = str(self.program_process.wait())
        self.program_process = None
        if status == str(expected):
            self.note(f"exit status {status}")
            self.say(f"the program ended with exit status {status}")
        else:
            self.fail(f"exit status {status}, expected {expected}")

    # ---- the roads -------------------------------------------------------------------------

    def road_registry(self, seed=True):
        """A road's registry: (unless seed is False) the one whose drive settings need the
        preparation; listed and exported before the first start."""
        if seed:
            self.seed_registry()
        self.list_registry("before")
        self.export_registry("before")

    def prepare_and_restart_to_dialog(self, guard=False):
        """The preparation run: licence, confirmation, the change and the restart; then the run
        the boot starts through the Run value, up to its update dialog. While its
        close-applications notice is shown, the journal and the changed values are as the
        simulated PC predicts."""
        self.watch_session()
        self.start_program()
        self.licence("agree", guard=guard)
        self.confirm("ok", guard=guard)
        self.expect_exit(0)
        self.expect_restart()
        self.watch_session()
        self.notice("close-applications notice", "close", guard=guard)
        self.watch_boot_run()
        self.list_registry("during")
        self.same_listing("during")
        self.press(self.notice_window("close"), 1, "OK")

    def prepare_and_restart(self, guard=False):
        self.prepare_and_restart_to_dialog(guard=guard)
        self.update_dialog(guard=guard)

    def restored_and_restarted(self):
        """The end of an update road after a preparation: the restore and the last restart,
        after which the boot starts nothing; the registry is as predicted, and as at the start
        but for what the roads leave on purpose."""
        self.expect_restart()
        self.expect_boot_run_exit()
        time.sleep(2)
        if any(CAPTION in line for line in self.ui.list()):
            self.fail("a window is open after the last restart")
        self.say("the boot after the last restart started nothing")
        self.list_registry("after")
        self.same_listing("after")
        self.registry_left(False)

    def further_start_firmware_current(self):
        """A further start: the drive reports the new revision, the firmware is current."""
        self.start_program()
        self.expect_box("StartupFirmwareCurrent")
        self.expect_exit(0)

    def further_start_licence(self):
        """The drive kept its firmware: a further start shows the licence again."""
        self.start_program()
        self.licence("decline")
        self.expect_exit(0)
