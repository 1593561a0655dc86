"""The real qkm4806up over the drive at the system's boundary (the LD_PRELOAD library of
tests/boundary), with a stand-in sysfs tree for each case."""
import json
import os
import signal
import subprocess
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

    def drive(self, revision="1016", hwcode="iq", poll="2000", **extra):
        number = len(self.devices)
        name = f"sr{number}"
        path = self.base / name
        node = self.base / f"sg{number}"
        lines = ["# fwu boundary drive", f"revision={revision}", f"hwcode={hwcode}", "node=sg"]
        if "times" not in extra:
            lines.append("times=fast")
        lines += [f"{key.replace('_', '-')}={value}" for key, value in extra.items()
                  if key != "fault"]
        lines += [f"fault={fault}" for fault in extra.get("fault", [])]
        node.write_text("\n".join(lines) + "\n")
        node.chmod(0o1644)
        path.write_text("not a drive: commands go to the sg node\n")
        block = self.sysroot / "sys" / "block" / name
        (block / "device" / "scsi_generic" / node.name).mkdir(parents=True)
        (block / "events_poll_msecs").write_text(poll + "\n")
        self.devices.append(path)
        self.nodes.append(node)
        return path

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

    def env(self, lang="C.UTF-8"):
        env = dict(os.environ)
        env.update(LD_PRELOAD=str(LIBRARY), QKM4806UP_SYSROOT=str(self.sysroot),
                   QKM4806UP_DEVICES=",".join(str(d) for d in self.devices),
                   DBUS_SYSTEM_BUS_ADDRESS=self.bus, LANG=lang, LC_ALL=lang)
        env.pop("XDG_STATE_HOME", None)
        return env

    def run(self, *args, tool=None, lang="C.UTF-8", stdin=None):
        # The product itself where nothing waits (the list); the build with the shorter waits
        # for an update.
        if tool is None:
            tool = FAST if args and args[0] == "update" else TOOL
        return subprocess.run([str(tool), *args], env=self.env(lang), input=stdin, text=True,
                              capture_output=True, timeout=600)

    def log(self, index=0):
        path = Path(str(self.nodes[index]) + ".log")
        return [line for line in path.read_text().splitlines() if not line.startswith("# ")] \
            if path.exists() else []


@pytest.fixture
def machine(tmp_path):
    need_the_build()
    return Machine(tmp_path)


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
                             "status": "update-needed", "needsUpdate": True, "newRevision": "1018"}
    if count == 2:
        assert drives[1]["status"] == "current" and not drives[1]["needsUpdate"]


def test_list_table_in_both_languages(machine):
    machine.drive()
    english = machine.run()
    assert english.returncode == 0
    assert "Update needed (to 1018)." in english.stdout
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
    assert "Media polling of sr0 paused (it was 2000 ms)." in result.stdout
    assert machine.poll() == "2000"
    assert not (machine.state_file).exists()
    assert len(sends_pages(machine.log())) == 4
    again = machine.run("update", "--yes")
    assert again.returncode == 4 and "The firmware is current." in again.stdout


@pytest.mark.parametrize("case, setup, status, text", [
    ("current", dict(revision="1018"), 4, "The firmware is current. The Update is not needed."),
    ("wrong model", dict(product="DVD-ROM QK-M4807"), 3, "Target CD-Drive not found"),
    ("unknown family", dict(revision="1516"), 3, "Target CD-Drive not found"),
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
    assert "Try again after AC adapter connect the system." in result.stderr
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
    after = machine.run("list")
    assert "Media polling of sr0 put back to 2000 ms." in after.stdout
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
