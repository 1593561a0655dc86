"""The UI driver (tools/uidriver, a console program of the Windows build) from Python: each call
runs it once under Wine in the case's prefix and gives back what it printed or its exit status.

WINDOW is a caption, or a caption and a control id as "CAPTION@ID" (notices and message boxes
share one caption). Texts come back as the driver prints them: UTF-8, with CR, LF, TAB and
backslash escaped as in a C string."""
from dataclasses import dataclass


@dataclass
class Control:
    """One line of `uidriver texts`: the window itself first (id 0), then its controls."""
    cls: str
    id: str
    flags: str  # "ve": visible and enabled, "v-": visible and disabled, "--": hidden
    text: str

    @property
    def visible(self):
        return self.flags.startswith("v")

    @property
    def enabled(self):
        return self.flags[1:2] == "e"


def parse_texts(output):
    controls = []
    for line in output.splitlines():
        fields = line.split("\t", 3)
        if len(fields) == 4:
            controls.append(Control(*fields))
    return controls


class UIDriver:
    """Every call is bounded: the driver's own time-outs, and `timeout` around Wine."""

    def __init__(self, case, exe):
        self.case = case
        self.exe = exe

    def run(self, *args, wait=90, stdout=None):
        return self.case.wine(self.exe, *map(str, args), wait=wait, stdout=stdout)

    def ok(self, *args, wait=90):
        return self.run(*args, wait=wait).returncode == 0

    def out(self, *args, wait=90):
        """What the driver printed, without CRs and trailing line ends (as a shell's $(...))."""
        return self.run(*args, wait=wait).stdout.replace("\r", "").rstrip("\n")

    # Waiting for windows.
    def wait(self, window, milliseconds, wait=None):
        return self.ok("wait", window, milliseconds, wait=wait or milliseconds // 1000 + 30)

    def gone(self, window, milliseconds):
        return self.ok("gone", window, milliseconds, wait=milliseconds // 1000 + 30)

    def waittext(self, window, control, text, milliseconds):
        return self.ok("waittext", window, control, text, milliseconds)

    def count(self, window):
        """How many visible windows match, as printed ("0", "1", ...; "" when the driver failed)."""
        return self.out("count", window)

    def list(self):
        return self.out("list").splitlines()

    # Reading them.
    def texts_raw(self, window):
        return self.run("texts", window).stdout.replace("\r", "")

    def texts(self, window):
        return parse_texts(self.texts_raw(window))

    def text(self, window, control):
        return self.out("text", window, control)

    def progress(self, window, control):
        return self.out("progress", window, control)

    # Acting on them.
    def press(self, window, button):
        return self.ok("press", window, button)

    def click(self, window, button):
        return self.ok("click", window, button)

    def select(self, window, control, index):
        return self.ok("select", window, control, index)

    def key(self, window, key):
        return self.ok("key", window, key)

    def send(self, window, message, wparam):
        return self.out("send", window, message, wparam)

    def post(self, window, message, wparam, lparam, count=1):
        """Posts the message COUNT times in a row (WPARAM may be a name, such as SC_CLOSE)."""
        return self.ok("post", window, message, wparam, lparam, count)

    def notify(self, window, control, code):
        return self.ok("notify", window, control, code)

    def movesel(self, window, control, index):
        return self.ok("movesel", window, control, index)

    # Pictures (FILE is a Windows path).
    def shot(self, window, file):
        return self.ok("shot", window, file)

    def screen(self, file):
        return self.ok("screen", file)

    # Processes and the session.
    def exitcode(self, program, milliseconds, wait=90, stdout=None):
        return self.run("exitcode", program, milliseconds, wait=wait, stdout=stdout)

    def start(self, *args, wait, stdout=None):
        """The driver in the background (watch, exitcode): the process, not waited for."""
        return self.case.wine_background(self.exe, *map(str, args), wait=wait, stdout=stdout)
