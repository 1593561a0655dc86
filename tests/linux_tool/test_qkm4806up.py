"""The real qkm4806up over the drive at the system's boundary (the LD_PRELOAD library of
tests/boundary), with a stand-in sysfs tree for each case."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("FWU_NATIVE_BUILD", ROOT / "build" / "native"))
TOOL = BUILD / "hosts" / "qkm4806up"
FAST = BUILD / "hosts" / "qkm4806up-fast"
LIBRARY = Path(os.environ.get("FWU_BOUNDARY_LIB", ROOT / "build" / "boundary" / "lib" /
                              "x86_64-linux-gnu" / "libfwu_boundary_drive.so"))
TRANSCRIPT = ROOT / "build" / "linux-tool" / "transcript.txt"
ROOT_USER = os.geteuid() == 0

# Under ctest (FWU_TOOL_REQUIRED) a build that lacks the tool or the library fails every case;
# run by hand, the cases are skipped.
REQUIRED = os.environ.get("FWU_TOOL_REQUIRED") == "1"


def need_the_build():
    missing = [str(p) for p in (LIBRARY, TOOL, FAST) if not p.exists()]
    if missing:
        message = "not built: " + ", ".join(missing)
        if REQUIRED:
            pytest.fail(message)
        pytest.skip(message)


class Machine:
    """A stand-in machine: drives named sr0, sr1, ... (their sysfs names), each with its generic
    SCSI node sg0, sg1, ... beside it: the node is the drive (a placeholder), the sr file answers
    no command, so a command sent there fails. A sysfs tree with power supplies, the media polling
    and the sr-to-sg links, a mount table, the state folder and the lock folder, all under one
    root (QKM4806UP_SYSROOT), so that cases side by side never meet."""

    def __init__(self, base: Path):
        self.base = base
        self.sysroot = base / "root"
        self.devices = []
        (self.sysroot / "proc" / "self").mkdir(parents=True)
        (self.sysroot / "proc" / "self" / "mountinfo").write_text("")
        self.power(ac="1")
        self.state_dir = self.sysroot / "var" / "lib" / "qkm4806up"
        self.state_file = self.state_dir / "state"
        self.lock_dir = self.sysroot / "run" / "lock" / "qkm4806up"
        self.nodes = []
        # No system bus unless a case brings one (tests/linux_tool/test_guards.py's logind).
        self.bus = f"unix:path={base}/no-system-bus"

    def drive(self, revision="1016", hwcode="iq", poll="2000", folder=None, name=None, mode=0o1644,
              **extra):
        """A drive as the kernel shows it: a block device srN whose commands go to its sg node
        (the placeholder), or, named sgN, a drive with an sg node alone. In `folder` (the
        stand-in /dev) it is found by the scan and not added to QKM4806UP_DEVICES."""
        number = len(self.devices)
        listed = folder is None
        folder = folder or self.base
        name = name or f"sr{number}"
        lines = ["# fwu boundary drive", f"revision={revision}", f"hwcode={hwcode}"]
        if "times" not in extra:
            lines.append("times=fast")
        lines += [f"{key.replace('_', '-')}={value}" for key, value in extra.items()
                  if key != "fault"]
        lines += [f"fault={fault}" for fault in extra.get("fault", [])]
        generic = self.sysroot / "sys" / "class" / "scsi_generic"
        if name.startswith("sr"):
            sg = f"sg{number}" if listed else "sg" + name[2:]
            path, node = folder / name, folder / sg
            path.write_text("not a drive: commands go to the sg node\n")
            block = self.sysroot / "sys" / "block" / name
            (block / "device" / "scsi_generic" / sg).mkdir(parents=True)
            (block / "events_poll_msecs").write_text(poll + "\n")
            (generic / sg / "device" / "block" / name).mkdir(parents=True)
        else:
            path = node = folder / name
            (generic / name / "device").mkdir(parents=True)
        node.write_text("\n".join(lines + ["node=sg"]) + "\n")
        node.chmod(mode)
        self.last_node = node
        if listed:
            self.devices.append(path)
            self.nodes.append(node)
        return path

    def dev(self):
        """The stand-in /dev that the tool scans when QKM4806UP_DEVICES is not set."""
        folder = self.sysroot / "dev"
        folder.mkdir(exist_ok=True)
        return folder

    def poll(self, index=0):
        return (self.sysroot / "sys" / "block" / f"sr{index}" / "events_poll_msecs").read_text().strip()

    def power(self, ac=None, battery=None):
        supplies = self.sysroot / "sys" / "class" / "power_supply"
        subprocess.run(["rm", "-rf", str(supplies)], check=True)
        supplies.mkdir(parents=True)
        if ac is not None:
            (supplies / "AC").mkdir()
            (supplies / "AC" / "type").write_text("Mains\n")
            (supplies / "AC" / "online").write_text(ac + "\n")
        if battery is not None:
            (supplies / "BAT0").mkdir()
            (supplies / "BAT0" / "type").write_text("Battery\n")
            (supplies / "BAT0" / "status").write_text(battery + "\n")

    def env(self, lang="C.UTF-8", scan=False, locale=None):
        env = {key: value for key, value in os.environ.items()
               if key not in ("LANGUAGE", "LC_MESSAGES", "LC_ALL", "LANG", "XDG_STATE_HOME")}
        env.update(LD_PRELOAD=str(LIBRARY), QKM4806UP_SYSROOT=str(self.sysroot),
                   DBUS_SYSTEM_BUS_ADDRESS=self.bus)
        env.update(locale if locale is not None else dict(LANG=lang, LC_ALL=lang))
        if not scan:
            env["QKM4806UP_DEVICES"] = ",".join(str(d) for d in self.devices)
        return env

    def run(self, *args, tool=None, lang="C.UTF-8", stdin=None, scan=False, locale=None,
            user=None):
        # The product itself where nothing waits (the list); the build with the shorter waits
        # for an update.
        if tool is None:
            tool = FAST if args and args[0] == "update" else TOOL
        command = [str(tool), *args]
        if user is not None:
            # As another user (setpriv keeps the environment, the preloaded drive included).
            command = ["setpriv", f"--reuid={user[0]}", f"--regid={user[1]}",
                       f"--groups={user[2]}" if len(user) > 2 else "--clear-groups"] + command
        return subprocess.run(command, env=self.env(lang, scan, locale), input=stdin, text=True,
                              capture_output=True, timeout=600)

    def log(self, index=0):
        path = Path(str(self.nodes[index]) + ".log")
        return [line for line in path.read_text().splitlines() if not line.startswith("# ")] \
            if path.exists() else []


@pytest.fixture
def machine(tmp_path):
    need_the_build()
    return Machine(tmp_path)


@pytest.fixture
def shared_machine():
    """A machine that other users can reach: its folders open to all, as /dev is."""
    if not ROOT_USER or shutil.which("setpriv") is None:
        pytest.skip("running as another user needs root and setpriv")
    need_the_build()
    base = Path(tempfile.mkdtemp(prefix="qkm4806up-"))
    base.chmod(0o777)
    try:
        machine = Machine(base)
        # /run/lock as the system has it: anyone may make a lock there.
        (machine.sysroot / "run" / "lock").mkdir(parents=True)
        (machine.sysroot / "run" / "lock").chmod(0o1777)
        yield machine
    finally:
        shutil.rmtree(base, ignore_errors=True)


def record(name, *runs):
    """Writes the transcript build/linux-tool/NAME.txt of (title, result) runs."""
    path = TRANSCRIPT.parent / f"{name}.txt"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("".join(f"$ {title}\n--- standard output\n{result.stdout}--- standard error\n"
                            f"{result.stderr}--- exit status {result.returncode}\n\n"
                            for title, result in runs))


def sends_pages(log):
    return [line for line in log if line.startswith("cdb=1d") and "len=32776" in line]


@pytest.mark.parametrize("count", [0, 1, 2])
def test_list_json(machine, count):
    for index in range(count):
        machine.drive(revision="1016" if index == 0 else "1018")
    result = machine.run("list", "--json")
    assert result.returncode == 0, result.stderr
    drives = json.loads(result.stdout)["drives"]
    assert [d["device"] for d in drives] == [str(d) for d in machine.devices]
    if count:
        assert drives[0] == {"device": str(machine.devices[0]), "vendor": "KORVATA",
                             "model": "DVD-ROM QK-M4806", "revision": "1016", "hardwareCode": "iq",
                             "status": "update-needed", "needsUpdate": True, "newRevision": "1018",
                             "command": None}
    if count == 2:
        assert drives[1]["status"] == "current" and not drives[1]["needsUpdate"]


def test_list_table_in_both_languages(machine):
    machine.drive()
    english = machine.run()
    assert english.returncode == 0
    assert "Update needed (to 1018)." in english.stdout
    header, row = english.stdout.splitlines()
    assert header.index("STATUS") == row.index("Update needed") and header.index("HW") == row.index("iq")
    japanese = machine.run(lang="ja_JP.UTF-8")
    assert "アップデートが必要です（1018 へ）。" in japanese.stdout


def test_whole_update_to_the_new_revision(machine):
    """The whole update with the tool's waits shortened (the product's own waits are the same
    code with a divisor of 1); the transcript is kept."""
    machine.drive()
    result = machine.run("update", "--yes")
    TRANSCRIPT.parent.mkdir(parents=True, exist_ok=True)
    TRANSCRIPT.write_text(f"$ qkm4806up update --yes\n{result.stdout}{result.stderr}"
                          f"exit status {result.returncode}\n\n--- the drive's log\n" +
                          "\n".join(machine.log()) + "\n")
    assert result.returncode == 0, result.stderr
    assert "Update Complete. The drive reports revision 1018." in result.stdout
    assert "Media polling of sr0 paused (it was 2000 ms)." in result.stderr
    assert machine.poll() == "2000"
    assert not (machine.state_file).exists()
    assert len(sends_pages(machine.log())) == 4
    again = machine.run("update", "--yes")
    assert again.returncode == 4 and "The firmware is current." in again.stdout


@pytest.mark.parametrize("case, setup, status, text", [
    ("current", dict(revision="1018"), 4, "The firmware is current. The Update is not needed."),
    ("wrong model", dict(product="DVD-ROM QK-M4807"), 3,
     "No KORVATA DVD-ROM QK-M4806 drive was found."),
    ("unknown family", dict(revision="1516"), 3, "No KORVATA DVD-ROM QK-M4806 drive was found."),
])
def test_update_refused_for_the_drive(machine, case, setup, status, text):
    machine.drive(**setup)
    result = machine.run("update", "--yes")
    assert result.returncode == status, (case, result.stdout, result.stderr)
    assert text in result.stdout + result.stderr
    assert not sends_pages(machine.log())


def test_named_device_of_another_model(machine):
    machine.drive()
    other = machine.drive(product="DVD-ROM QK-M4807")
    result = machine.run("update", str(other), "--yes")
    assert result.returncode == 5 and f"{other}: Not Support." in result.stderr


@pytest.mark.parametrize("power", [dict(ac="0", battery="Discharging"), dict(battery="Discharging"),
                                   dict(battery="Unknown")])
def test_on_battery(machine, power):
    machine.drive()
    machine.power(**power)
    result = machine.run("update", "--yes")
    assert result.returncode == 6
    assert "The machine is not on mains power. Connect the power adapter" in result.stderr
    assert "AC adapter connect" not in result.stdout + result.stderr
    assert machine.log() == []


def test_mounted_drive(machine):
    drive = machine.drive()
    (machine.sysroot / "proc" / "self" / "mountinfo").write_text(
        f"36 25 11:0 / /media/cd\\040disc ro,nosuid - iso9660 {drive} ro\n")
    result = machine.run("update", "--yes")
    assert result.returncode == 7
    assert f"{drive} is mounted at /media/cd disc." in result.stderr
    assert not sends_pages(machine.log())


def test_drive_open_in_another_program(machine):
    drive = machine.drive()
    holder = subprocess.Popen(["sleep", "60"], stdin=open(drive))
    try:
        result = machine.run("update", "--yes")
    finally:
        holder.kill()
        holder.wait()
    assert result.returncode == 7
    assert f"{holder.pid} (sleep)" in result.stderr
    assert machine.poll() == "2000"


@pytest.mark.parametrize("fault, status", [
    ("SEND_DIAGNOSTIC:5:check", 10),           # a page of the update
    ("SEND_DIAGNOSTIC:6:busy", 10),            # the second data page
    ("SEND_DIAGNOSTIC:9:silent", 10),          # the closing page: no answer, a time-out
    ("SEND_DIAGNOSTIC:7:unit-attention", 0),   # repeated by the transport, then accepted
    ("START_STOP_UNIT:1:check", 0),            # the eject's status does not matter
])
@pytest.mark.parametrize("timeout", ["errno", "host"])
def test_drive_fault_in_the_update(machine, fault, status, timeout):
    if timeout == "host" and "silent" not in fault:
        pytest.skip("the time-out report matters only for a silent drive")
    machine.drive(fault=[fault], timeout=timeout)
    result = machine.run("update", "--yes")
    assert result.returncode == status, (result.stdout, result.stderr)
    assert machine.poll() == "2000"
    if status:
        assert "Update Failed." in result.stderr


def test_run_cut_off_after_polling_was_paused(machine):
    machine.drive()
    run = subprocess.Popen([str(FAST), "update", "--yes"], env=machine.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    state = machine.state_file
    deadline = time.monotonic() + 30
    while machine.poll() != "0" and time.monotonic() < deadline:
        time.sleep(0.005)
    run.send_signal(signal.SIGKILL)
    run.wait()
    assert machine.poll() == "0"
    assert state.read_text() == "# qkm4806up state 1\npolling sr0 2000\n"
    after = machine.run("list", "--json")
    record("json-after-cut-off-run", ("qkm4806up list --json  (after a run killed mid-update)", after))
    assert "Media polling of sr0 put back to 2000 ms." in after.stderr
    assert json.loads(after.stdout)["drives"][0]["device"] == str(machine.devices[0])
    assert machine.poll() == "2000"
    assert not state.exists()


def test_damaged_state_file_is_kept(machine):
    machine.drive()
    state = machine.state_file
    state.parent.mkdir(parents=True)
    state.write_text("# qkm4806up state 1\npolling sr0 two-seconds\n")
    result = machine.run("list")
    assert result.returncode == 0
    assert "is damaged at line 2" in result.stderr
    assert (state.parent / "state.damaged").read_text().endswith("two-seconds\n")
    assert machine.poll() == "2000"


def test_dev_scan_lists_each_drive_once(machine):
    """Without QKM4806UP_DEVICES the tool scans /dev: a drive with both an sr and an sg node is
    listed once (as its sr node), a drive reachable only as an sg node is listed too, and an sg
    node of another kind of device is asked and passed over."""
    dev = machine.dev()
    machine.drive(folder=dev, name="sr0")  # with its sg0
    machine.drive(folder=dev, name="sg1", revision="1018")
    machine.drive(folder=dev, name="sg2", product="SOME DISK")
    (dev / "null").write_text("")
    result = machine.run("list", "--json", scan=True)
    assert result.returncode == 0, result.stderr
    drives = json.loads(result.stdout)["drives"]
    assert [(d["device"], d["status"]) for d in drives] == [
        (str(dev / "sr0"), "update-needed"), (str(dev / "sg1"), "current")]
    # Named by its sg node, the drive is the one listed as sr0.
    update = machine.run("update", str(dev / "sg0"), "--yes", scan=True)
    assert update.returncode == 0, update.stderr
    assert "Update Complete. The drive reports revision 1018." in update.stdout


def test_dev_scan_without_devices(machine):
    machine.dev()
    text = machine.run(scan=True)
    assert text.returncode == 0 and text.stdout == ""
    assert "No optical drive device was found" in text.stderr
    listed = machine.run("list", "--json", scan=True)
    assert json.loads(listed.stdout) == {"version": 1, "drives": []}


@pytest.mark.parametrize("link", ["cdrom", "disk/by-id/ata-KORVATA_DVD-ROM_QK-M4806_0001",
                                  "disk/by-path/pci-0000:00:1f.2-ata-2"])
def test_any_path_to_the_drive(machine, link):
    """A link to the drive's node (udev's /dev/cdrom, by-id, by-path) names that drive, in the
    command line and in QKM4806UP_DEVICES, and the drive is listed once, as its node."""
    dev = machine.dev()
    node = machine.drive(folder=dev, name="sr0", revision="1018")
    path = dev / link
    path.parent.mkdir(parents=True, exist_ok=True)
    path.symlink_to(os.path.relpath(node, path.parent))
    update = machine.run("update", str(path), "--yes", scan=True)
    assert update.returncode == 4, update.stderr
    assert f"{node}: The firmware is current." in update.stdout
    machine.devices = [path, node]
    listed = machine.run("list", "--json")
    assert [d["device"] for d in json.loads(listed.stdout)["drives"]] == [str(node)]


def identification_refused(machine, **extra):
    """A drive whose SEND DIAGNOSTIC the kernel refuses without CAP_SYS_RAWIO (as on /dev/srN)."""
    drive = machine.drive(needs_rawio="SEND_DIAGNOSTIC", mode=0o1664, **extra)
    os.chown(machine.last_node, 0, 24)  # group cdrom, as udev gives an optical drive's nodes
    open_to_all(machine)
    return drive


def open_to_all(machine):
    """The drive's own files beside its placeholder, which every user's commands write."""
    for side in (".lock", ".log"):
        Path(str(machine.last_node) + side).touch(mode=0o666)
        Path(str(machine.last_node) + side).chmod(0o666)


NOBODY_IN_CDROM = ("65534", "65534", "24")
NOBODY = ("65534", "65534")


def test_list_and_update_as_an_ordinary_user(shared_machine):
    """A user in the cdrom group can open the drive but not send SEND DIAGNOSTIC: the drive is
    listed as needing root for the identification, never as unsupported, and the update refuses
    with its own exit status; root sees the drive as it is."""
    machine = shared_machine
    drive = identification_refused(machine)
    plain = machine.drive()  # mode 1644: the user cannot open it at all
    open_to_all(machine)
    user = machine.run(user=NOBODY_IN_CDROM)
    assert user.returncode == 0, user.stderr
    lines = user.stdout.splitlines()
    assert "Needs root for the identification (SEND DIAGNOSTIC refused)." in lines[1]
    assert "Needs root for the identification (open refused)." in lines[2]
    assert "Not Support." not in user.stdout
    assert (f"{drive}: SEND DIAGNOSTIC was refused by the kernel (Operation not permitted)"
            in user.stderr)
    assert f"{plain} cannot be opened (Permission denied)" in user.stderr
    listed = machine.run("list", "--json", user=NOBODY_IN_CDROM)
    drives = json.loads(listed.stdout)["drives"]
    assert [(d["status"], d["command"]) for d in drives] == [
        ("permission-needed", "SEND DIAGNOSTIC"), ("permission-needed", "open")]
    update = machine.run("update", str(drive), "--yes", user=NOBODY_IN_CDROM)
    assert update.returncode == 13, (update.stdout, update.stderr)
    assert "Run qkm4806up as root" in update.stderr
    assert not [line for line in machine.log() if line.startswith("cdb=1d")]
    japanese = machine.run(user=NOBODY_IN_CDROM, lang="ja_JP.UTF-8")
    assert "識別には root 権限が必要です（SEND DIAGNOSTIC が拒否されました）。" in japanese.stdout
    root = machine.run()
    record("list-as-root-and-as-a-user", ("qkm4806up  (as nobody, in the cdrom group)", user),
           ("qkm4806up list --json  (the same)", listed), ("sudo qkm4806up  (as root)", root))
    assert root.stdout.count("Update needed (to 1018).") == 2, root.stderr


def test_refused_command_without_rawio_as_root(machine):
    """The same refusal reaches root without CAP_SYS_RAWIO (a container's root, a capability
    dropped): the update exits 13 without writing."""
    if not ROOT_USER or shutil.which("setpriv") is None:
        pytest.skip("dropping a capability needs root and setpriv")
    machine.drive(needs_rawio="SEND_DIAGNOSTIC")
    result = subprocess.run(["setpriv", "--inh-caps=-sys_rawio", "--bounding-set=-sys_rawio",
                             str(FAST), "update", "--yes"], env=machine.env(), text=True,
                            capture_output=True, timeout=120)
    assert result.returncode == 13, (result.stdout, result.stderr)
    assert not sends_pages(machine.log())


@pytest.mark.parametrize("fault, command", [("INQUIRY:1:silent", "INQUIRY"),
                                            ("SEND_DIAGNOSTIC:1:silent", "SEND DIAGNOSTIC")])
def test_drive_that_does_not_answer(machine, fault, command):
    """A silent drive is listed as not answering, with the command; its time-out is told once,
    when it happens; the update refuses with its own exit status and writes nothing."""
    machine.drive(fault=[fault])
    listed = machine.run("list", "--json", tool=FAST)
    drives = json.loads(listed.stdout)["drives"]
    assert [(d["status"], d["command"]) for d in drives] == [("no-answer", command)]
    assert listed.stderr.count(f"{command} got no answer within 2.0 s.") == 1, listed.stderr
    machine.drive(fault=[fault])
    machine.devices.pop(0)
    update = machine.run("update", "--yes")
    assert update.returncode == 14, (update.stdout, update.stderr)
    assert update.stderr.count("got no answer within") == 1
    assert "did not answer. Check the drive's cable and power" in update.stderr
    assert not sends_pages(machine.log(0))


@pytest.mark.parametrize("state", ["cut-off run", "no drive", "refused command", "two drives",
                                   "no answer"])
def test_json_alone_on_standard_output(machine, state):
    """In --json mode standard output holds the JSON document alone, in every state the tool can
    be in; each message goes to standard error."""
    if state == "cut-off run":
        machine.drive()
        saved = machine.state_file
        saved.parent.mkdir(parents=True)
        saved.write_text("# qkm4806up state 1\npolling sr0 2000\n")
        (machine.sysroot / "sys" / "block" / "sr0" / "events_poll_msecs").write_text("0\n")
    elif state == "refused command":
        machine.drive(needs_rawio="SEND_DIAGNOSTIC")
    elif state == "two drives":
        machine.drive()
        machine.drive(revision="1018")
    elif state == "no answer":
        machine.drive(fault=["INQUIRY:1:silent"])
    tool = FAST if state == "no answer" else None
    command = ["list", "--json"]
    if state == "refused command" and ROOT_USER:
        # root has CAP_SYS_RAWIO: drop it, as for an ordinary user
        result = subprocess.run(["setpriv", "--inh-caps=-sys_rawio", "--bounding-set=-sys_rawio",
                                 str(TOOL), *command], env=machine.env(), text=True,
                                capture_output=True, timeout=120)
    else:
        result = machine.run(*command, tool=tool)
    assert result.returncode == 0, result.stderr
    document = json.loads(result.stdout)
    assert document["version"] == 1 and set(document) == {"version", "drives"}
    keys = {"device", "vendor", "model", "revision", "hardwareCode", "status", "needsUpdate",
            "newRevision", "command"}
    assert all(set(drive) == keys for drive in document["drives"])
    statuses = [d["status"] for d in document["drives"]]
    assert statuses == {"cut-off run": ["update-needed"], "no drive": [],
                        "refused command": ["permission-needed"],
                        "two drives": ["update-needed", "current"],
                        "no answer": ["no-answer"]}[state]
    if state == "cut-off run":
        assert "put back to 2000 ms" in result.stderr


@pytest.mark.parametrize("lang, texts", [
    ("C.UTF-8", ["Update Failed.",
                 "SEND DIAGNOSTIC ended with CHECK CONDITION after",
                 "Sense key 4h (Hardware Error), ASC 44h, ASCQ 00h: Internal target failure.",
                 "Run \"sudo qkm4806up update {device}\" again before using the drive"]),
    ("ja_JP.UTF-8", ["アップデートに失敗しました。",
                     "SEND DIAGNOSTIC は CHECK CONDITION で終了しました",
                     "センスキー 4h (Hardware Error)、ASC 44h、ASCQ 00h: Internal target failure。",
                     "ドライブを使う前にもう一度 \"sudo qkm4806up update {device}\" を実行し"]),
])
def test_failed_update_says_what_happened(machine, lang, texts):
    """A refused page: the command, the status, the sense key, ASC and ASCQ with their meaning,
    and what to do next, in the language of the locale; never the Windows program's words."""
    device = machine.drive(fault=["SEND_DIAGNOSTIC:5:check=4/44/00"])
    result = machine.run("update", "--yes", lang=lang)
    record("failed-update-" + ("ja" if lang.startswith("ja") else "en"), (f"LANG={lang} qkm4806up update --yes", result))
    assert result.returncode == 10
    for text in texts:
        assert text.format(device=device) in result.stderr, result.stderr
    assert "restart" not in result.stderr + result.stdout
    assert "Update Complete" not in result.stdout


def test_failed_check_before_the_write_names_the_command(machine):
    """The third INQUIRY is the check right before the write."""
    machine.drive(fault=["INQUIRY:3:check=5/24/00"])
    result = machine.run("update", "--yes")
    assert result.returncode == 11, (result.stdout, result.stderr)
    assert "INQUIRY ended with CHECK CONDITION after" in result.stderr
    assert "Sense key 5h (Illegal Request), ASC 24h, ASCQ 00h: Invalid field in cdb." in result.stderr
    assert "Nothing was written to the drive." in result.stderr
    assert not sends_pages(machine.log())


def test_time_out_in_the_update_told_once(machine):
    device = machine.drive(fault=["SEND_DIAGNOSTIC:9:silent"])
    result = machine.run("update", "--yes")
    assert result.returncode == 10
    assert result.stderr.count(f"{device}: SEND DIAGNOSTIC got no answer within 2.0 s.") == 1
    assert "Error opening" not in result.stderr


@pytest.mark.parametrize("locale, japanese", [
    (dict(LC_ALL="", LANG="ja_JP.UTF-8"), True),
    (dict(LC_ALL="", LC_MESSAGES="", LANG="ja_JP.UTF-8"), True),
    (dict(LC_ALL="C", LANG="ja_JP.UTF-8"), False),
    (dict(LC_MESSAGES="ja_JP.UTF-8", LANG="en_US.UTF-8"), True),
    (dict(LANG="en_US.UTF-8", LANGUAGE="ja:en"), True),
    (dict(LANG="ja_JP.UTF-8", LANGUAGE="fr:en"), False),
    (dict(LANG="C", LANGUAGE="ja"), False),  # the C locale disables LANGUAGE
    (dict(), False),
])
def test_language_of_the_messages(machine, locale, japanese):
    """--help and the list in the language POSIX and gettext choose."""
    result = machine.run("--help", locale=locale)
    assert result.returncode == 0
    usage = "使い方: qkm4806up [オプション] [コマンド]" if japanese else "Usage: qkm4806up [OPTIONS] [COMMAND]"
    assert result.stdout.splitlines()[1] == usage, result.stdout
    for words in (["オプション:", "コマンド:", "終了ステータス:"] if japanese
                  else ["Options:", "Commands:", "Exit status:"]):
        assert words in result.stdout.splitlines(), result.stdout
    machine.drive()
    listed = machine.run(locale=locale)
    assert listed.stdout.startswith("デバイス" if japanese else "DEVICE"), listed.stdout


@pytest.mark.parametrize("args", [["--bogus"], ["list", "--bogus"], ["update", "-x"],
                                  ["list", "extra"]])
@pytest.mark.parametrize("lang", ["C.UTF-8", "ja_JP.UTF-8"])
def test_unknown_option_is_one_message_and_exit_2(machine, args, lang):
    machine.drive()
    result = machine.run(*args, lang=lang)
    assert result.returncode == 2
    assert result.stdout == ""
    assert len(result.stderr.splitlines()) == 1, result.stderr
    assert args[-1] in result.stderr and "qkm4806up --help" in result.stderr
    assert ("オプションでも引数でもありません" if lang.startswith("ja")
            else "is not an option or argument of qkm4806up") in result.stderr
    assert machine.log() == []


def test_the_same_node_named_twice_is_one_drive(machine):
    """Two names of one node (a hard link, as a second device node of the same numbers) are one
    drive: it is listed once."""
    path = machine.drive()
    twin = machine.base / "cdrom-twin"
    os.link(path, twin)
    machine.devices.append(twin)
    listed = machine.run("list", "--json")
    assert [d["device"] for d in json.loads(listed.stdout)["drives"]] == [str(path)]


@pytest.mark.parametrize("mode, dma", [("UDMA/33", True), ("PIO4", False)])
def test_transfer_mode_told_on_standard_error(machine, mode, dma):
    """libata's transfer mode of the drive's link is told before the update, and DMA noted; both
    are notices, on standard error."""
    machine.drive()
    sys = machine.sysroot / "sys"
    port = sys / "devices" / "pci0000:00" / "ata2"
    scsi = port / "host1" / "target1:0:0" / "1:0:0:0"
    scsi.parent.mkdir(parents=True)
    shutil.move(str(sys / "block" / "sr0" / "device"), str(scsi))
    (sys / "block" / "sr0" / "device").symlink_to(scsi)
    device = port / "link2" / "dev2.0" / "ata_device" / "dev2.0"
    device.mkdir(parents=True)
    (device / "xfer_mode").write_text(mode + "\n")
    result = machine.run("update", "--yes")
    assert result.returncode == 0, result.stderr
    assert f"{machine.devices[0]}: link transfer mode {mode}." in result.stderr
    assert ("the drive's link uses DMA" in result.stderr) == dma
    assert "transfer mode" not in result.stdout


def test_update_as_a_user_where_the_machines_lock_is_roots(shared_machine):
    """Once root has made the machine's lock folder, a user's update cannot take the lock: it is
    told that the update needs root, with the status of a refusal, and no drive is asked."""
    machine = shared_machine
    machine.drive()
    open_to_all(machine)
    machine.lock_dir.mkdir(parents=True)
    machine.lock_dir.chmod(0o755)
    result = machine.run("update", "--yes", user=NOBODY_IN_CDROM)
    assert result.returncode == 13, (result.stdout, result.stderr)
    assert "The update needs root. Run it as \"sudo qkm4806up update\"." in result.stderr
    assert machine.log() == []
