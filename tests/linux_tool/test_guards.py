"""The guards of qkm4806up's update, on the real tool over the drive at the system's boundary:
nothing a user or the system sends ends the write, suspend and shutdown are blocked while it runs,
one run per drive on the machine, the drive held alone over its sg node, the refusals before
anything is written, and a state file that never loses a media polling value."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from test_qkm4806up import FAST, TOOL, machine, sends_pages  # noqa: F401 (machine: a fixture)

# The drive's command times that make the fast build's write last about three seconds, long enough
# to act in the middle of it (three pages, 2.4 s, after the first).
SLOW = "prepare=100,transfer=800,all=2"
INHIBIT_WHAT = "shutdown:sleep:idle:handle-lid-switch:handle-power-key"


def wait_for(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.005)


def start(machine, *args, env=None, **popen):
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    popen.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.Popen([str(FAST), *args], env=env or machine.env(), text=True, **popen)


def writing(machine):
    """True once the drive has received the first data page."""
    return len(sends_pages(machine.log())) >= 1


def inquiries(machine):
    return [line for line in machine.log() if line.startswith("cdb=12")]


def assert_written_whole(machine, result):
    stdout, stderr = result
    assert len(sends_pages(machine.log())) == 4
    assert machine.poll() == "2000"
    assert not machine.state_file.exists()
    return stdout, stderr


# --- 1. The write runs to its end.

@pytest.mark.parametrize("sent", ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGTSTP", "SIGPIPE",
                                  "SIGTTOU"])
def test_signal_in_the_middle_of_the_write(machine, sent):
    machine.drive(times=SLOW)
    run = start(machine, "update", "--yes")
    wait_for(lambda: writing(machine), "the first data page")
    run.send_signal(getattr(signal, sent))
    stdout, stderr = assert_written_whole(machine, run.communicate(timeout=120))
    assert run.returncode == 0, stderr
    assert "Update Complete. The drive reports revision 1018." in stdout
    if sent not in ("SIGPIPE", "SIGTTOU"):
        assert "The update is running and cannot be stopped" in stderr
    # Without a system bus the tool says so once and goes on.
    assert stderr.count("cannot be blocked during the update") == 1


def test_output_closed_in_the_middle_of_the_write(machine):
    """`qkm4806up update --yes | tee log`, then Ctrl-C: tee ends, the tool gets SIGINT and its
    output goes nowhere; it writes the firmware to the end and says on stderr what it could not
    show."""
    machine.drive(times=SLOW)
    run = start(machine, "update", "--yes")
    # Notices go to standard error; standard output carries the progress and the outcome.
    while not run.stderr.readline().startswith("Media polling of sr0 paused"):
        pass
    wait_for(lambda: writing(machine), "the first data page")
    run.stdout.close()
    run.send_signal(signal.SIGINT)
    stderr = run.stderr.read()
    run.wait(timeout=120)
    assert run.returncode == 0, stderr
    assert_written_whole(machine, (None, stderr))
    assert "Part of the update's output could not be shown" in stderr
    assert "Update Complete. The drive reports revision 1018." in stderr


# --- 2. Suspend, hibernation and shutdown blocked while the firmware is written.

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def die_with_the_case():
    """In the child: ended when the process that started it ends, however that ends (a case cut
    off by a time-out leaves no bus behind)."""
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


@pytest.fixture
def logind(machine, tmp_path):
    """python3-dbusmock's logind on a private system bus of the case's own."""
    dbusmock = pytest.importorskip("dbusmock")
    folder = tempfile.mkdtemp(prefix="fwu-bus-")  # a socket's path must stay short
    config = Path(folder) / "system.conf"
    config.write_text(BUS_CONFIG.format(socket=Path(folder) / "socket"))
    bus = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1",
                            f"--config-file={config}"], stdout=subprocess.PIPE, text=True,
                           preexec_fn=die_with_the_case)
    saved = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
    os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = bus.stdout.readline().strip()
    machine.bus = os.environ["DBUS_SYSTEM_BUS_ADDRESS"]
    log = open(tmp_path / "logind.log", "w")
    server, manager = dbusmock.DBusTestCase.spawn_server_template("logind", {}, stdout=log)

    def inhibitors():
        return [tuple(str(field) for field in entry[:4]) for entry in
                manager.ListInhibitors(dbus_interface="org.freedesktop.login1.Manager")]
    yield inhibitors, tmp_path / "logind.log"
    server.terminate()
    server.wait()
    log.close()
    bus.kill()
    bus.wait()
    shutil.rmtree(folder, ignore_errors=True)
    if saved is None:
        os.environ.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
    else:
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = saved


@pytest.mark.parametrize("fault, status", [(None, 0), ("SEND_DIAGNOSTIC:6:check", 10)])
def test_inhibitor_held_while_the_firmware_is_written(machine, logind, fault, status):
    inhibitors, _ = logind
    machine.drive(times=SLOW, fault=[fault] if fault else [])
    master, slave = os.openpty()
    run = start(machine, "update", stdin=slave)
    os.close(slave)
    asked = ""
    while not asked.endswith("[y/N] "):  # the question is asked on standard error
        more = run.stderr.read(1)
        assert more, f"the tool ended before it asked: {asked}{run.stdout.read()}"
        asked += more
    assert inhibitors() == []  # at the question nothing is blocked yet
    os.write(master, b"y\n")
    wait_for(lambda: writing(machine), "the first data page")
    assert inhibitors() == [(INHIBIT_WHAT, "qkm4806up", "The drive's firmware is being written",
                             "block")]
    stdout, stderr = run.communicate(timeout=120)
    os.close(master)
    assert run.returncode == status, stderr
    assert "cannot be blocked" not in stderr
    wait_for(lambda: inhibitors() == [], "the inhibitor's release")


def test_no_inhibitor_for_a_refused_update(machine, logind):
    inhibitors, log = logind
    machine.drive()
    result = machine.run("update", stdin="")
    assert result.returncode == 9
    assert "Inhibit" not in log.read_text()


# --- 3. One run per drive, machine-wide.

def other_user(machine, home):
    """The environment of another user's shell (or of sudo): nothing of it says where the locks
    are."""
    env = machine.env()
    env.update(HOME=str(home), USER="someone", LOGNAME="someone", XDG_STATE_HOME=str(home / "st"),
               XDG_RUNTIME_DIR=str(home / "run"), TMPDIR=str(home))
    return env


def test_second_run_while_one_updates(machine, tmp_path):
    machine.drive(times=SLOW)
    first = start(machine, "update", "--yes")
    wait_for(lambda: writing(machine), "the first data page")
    home = tmp_path / "home"
    home.mkdir()
    second = subprocess.run([str(FAST), "update", "--yes"], env=other_user(machine, home),
                            text=True, capture_output=True, timeout=60)
    listed = subprocess.run([str(TOOL), "list", "--json"], env=other_user(machine, home),
                            text=True, capture_output=True, timeout=60)
    stdout, stderr = first.communicate(timeout=120)
    assert first.returncode == 0, stderr
    assert second.returncode == 8, second.stderr
    assert "Another qkm4806up is running." in second.stderr
    assert listed.returncode == 0, listed.stderr
    assert json.loads(listed.stdout)["drives"][0]["status"] == "in-use"
    # The first run's commands alone: neither of the others sent the drive anything.
    assert len(inquiries(machine)) == 4


def test_other_drives_free_while_one_is_written(machine):
    """The update keeps only its own drive's lock through the write: another drive is listed
    as it is, and only the drive being written is in use."""
    machine.drive(times=SLOW)
    machine.drive(revision="1018")
    first = start(machine, "update", machine.devices[0], "--yes")
    wait_for(lambda: writing(machine), "the first data page")
    listed = subprocess.run([str(TOOL), "list", "--json"], env=machine.env(), text=True,
                            capture_output=True, timeout=60)
    stdout, stderr = first.communicate(timeout=120)
    assert first.returncode == 0, stderr
    assert listed.returncode == 0, listed.stderr
    statuses = [drive["status"] for drive in json.loads(listed.stdout)["drives"]]
    assert statuses == ["in-use", "current"]


def test_lock_that_cannot_be_made(machine):
    machine.drive()
    machine.lock_dir.parent.parent.mkdir(parents=True)
    machine.lock_dir.parent.write_text("a file where /run/lock should be\n")
    result = machine.run("update", "--yes")
    assert result.returncode == 12
    assert "cannot be opened: Not a directory" in result.stderr
    assert machine.log() == []
    # The list needs no lock it cannot take.
    assert machine.run("list").returncode == 0


# --- 4. The drive's commands over its sg node, held exclusively.

def test_exclusive_open_of_the_sg_node_refused(machine):
    import fcntl
    machine.drive()
    with open(machine.nodes[0]) as holder:
        fcntl.flock(holder, fcntl.LOCK_SH)
        result = machine.run("update", "--yes")
    assert result.returncode == 7, result.stderr
    assert f"{machine.nodes[0]} is open in another program: {os.getpid()} (" in result.stderr
    assert not sends_pages(machine.log())
    assert machine.poll() == "2000"


def test_commands_go_to_the_sg_node_only(machine):
    """The sr file answers nothing: a list and an update that reach the drive at all reached it
    through sg0; a drive without an sg node is listed, not updated."""
    machine.drive()
    assert json.loads(machine.run("list", "--json").stdout)["drives"][0]["status"] == \
        "update-needed"
    bare = machine.drive()
    # sr1 is the drive itself, with no sg node.
    bare.write_bytes(machine.nodes[1].read_bytes())
    bare.chmod(0o1644)
    machine.nodes[1].unlink()
    (machine.sysroot / "sys" / "block" / "sr1" / "device" / "scsi_generic" / "sg1").rmdir()
    result = machine.run("update", str(bare), "--yes")
    assert result.returncode == 12
    assert "has no generic SCSI device" in result.stderr


# --- 5. Refusals before the write.

def answer_on_a_terminal(machine, answer, lang="C.UTF-8"):
    master, slave = os.openpty()
    run = subprocess.Popen([str(FAST), "update"], env=machine.env(lang), stdin=slave, text=True,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    os.write(master, answer)
    stdout, stderr = run.communicate(timeout=120)
    os.close(master)
    return run.returncode, stdout, stderr


@pytest.mark.parametrize("answer, lang, status", [
    (b"\n", "C.UTF-8", 9),                  # Enter
    (b"n\n", "C.UTF-8", 9),
    (b"yess\n", "C.UTF-8", 9),
    (b"\x04", "C.UTF-8", 9),                # end of input (Ctrl-D)
    (b"YES\n", "C.UTF-8", 0),
    ("はい\n".encode(), "ja_JP.UTF-8", 0),  # the Japanese table's answer
])
def test_confirmation(machine, answer, lang, status):
    machine.drive()
    code, stdout, stderr = answer_on_a_terminal(machine, answer, lang)
    assert code == status, (stdout, stderr)
    assert "[y/N]" in stderr and "[y/N]" not in stdout
    assert len(sends_pages(machine.log())) == (4 if status == 0 else 0)


def test_no_terminal_and_no_yes(machine):
    machine.drive()
    result = machine.run("update", stdin="y\n")
    assert result.returncode == 9
    assert "--yes" in result.stderr and "[y/N]" not in result.stdout
    assert not sends_pages(machine.log())


def test_empty_device_is_a_usage_error(machine):
    machine.drive()
    result = machine.run("update", "", "--yes")
    assert result.returncode == 2
    assert "DEVICE is empty" in result.stderr
    assert machine.log() == []


@pytest.mark.parametrize("fault", ["INQUIRY:3:check", "RECEIVE_DIAGNOSTIC_RESULTS:2:check",
                                   "SEND_DIAGNOSTIC:3:busy"])
def test_command_failing_in_the_check_before_the_write(machine, fault):
    machine.drive(fault=[fault])
    result = machine.run("update", "--yes")
    assert result.returncode == 11, (result.stdout, result.stderr)
    assert "Nothing was written to the drive." in result.stderr
    assert not [line for line in machine.log() if line.startswith(("cdb=1b", "cdb=1e"))]
    assert machine.poll() == "2000"


def test_revision_not_read_back(machine):
    machine.drive(fault=["INQUIRY:4:check"])
    result = machine.run("update", "--yes")
    assert result.returncode == 10, (result.stdout, result.stderr)
    assert len(sends_pages(machine.log())) == 4
    assert "could not be read after the update" in result.stderr
    assert "run the update again before using the drive" in result.stderr
    assert "Update Complete" not in result.stdout


def test_revision_read_back_wrong(machine):
    machine.drive(installs="1017")
    result = machine.run("update", "--yes")
    assert result.returncode == 10, (result.stdout, result.stderr)
    assert "The drive reports revision 1017 after the update, not 1018." in result.stderr
    assert "run the update again before using the drive" in result.stderr
    assert "Update Complete" not in result.stdout


# --- 6. The state file never loses a value.

def test_state_file_that_cannot_be_written(machine):
    machine.drive()
    machine.state_dir.parent.mkdir(parents=True)
    machine.state_dir.write_text("a file where the state folder should be\n")
    result = machine.run("update", "--yes")
    assert result.returncode == 12, result.stderr
    assert "cannot be written" in result.stderr
    assert machine.poll() == "2000"
    assert not sends_pages(machine.log())


def test_value_not_put_back_stays_through_the_next_update(machine):
    machine.drive()
    machine.state_dir.mkdir(parents=True)
    # sr7's polling cannot be put back (its device is gone): its value must outlive this run.
    machine.state_file.write_text("# qkm4806up state 1\npolling sr7 1500\n")
    result = machine.run("update", "--yes")
    assert result.returncode == 0, result.stderr
    assert "The media polling of sr7 could not be put back to 1500 ms" in result.stderr
    assert "sr7 put back" not in result.stdout + result.stderr
    assert machine.poll() == "2000"
    assert machine.state_file.read_text() == "# qkm4806up state 1\npolling sr7 1500\n"


READ_ONLY_NUMBER = "/sys/devices/system/cpu/kernel_max"  # 0444 in every kernel: root cannot write it


@pytest.mark.parametrize("earlier", [None, "2000"])
def test_polling_that_cannot_be_paused(machine, earlier):
    """The pause is refused: nothing is written, and the state file holds what it held (a value an
    earlier run could not put back stays)."""
    if not os.path.exists(READ_ONLY_NUMBER):
        pytest.skip(f"no {READ_ONLY_NUMBER}")
    machine.drive()
    polling = machine.sysroot / "sys" / "block" / "sr0" / "events_poll_msecs"
    polling.unlink()
    polling.symlink_to(READ_ONLY_NUMBER)
    if earlier:
        machine.state_dir.mkdir(parents=True)
        machine.state_file.write_text(f"# qkm4806up state 1\npolling sr0 {earlier}\n")
    result = machine.run("update", "--yes")
    assert result.returncode == 12, result.stderr
    assert "The media polling of sr0 cannot be paused" in result.stderr
    assert not sends_pages(machine.log())
    if earlier:
        assert machine.state_file.read_text() == f"# qkm4806up state 1\npolling sr0 {earlier}\n"
    else:
        assert not machine.state_file.exists()


def test_damaged_state_files_are_all_kept(machine):
    machine.drive()
    machine.state_dir.mkdir(parents=True)
    texts = ["# qkm4806up state 1\npolling sr0 soon\n",
             # a write cut off: the value was 4294967295
             "# qkm4806up state 1\npolling sr0 4294"]
    for text in texts:
        machine.state_file.write_text(text)
        result = machine.run("list")
        assert result.returncode == 0
        assert "is damaged at line 2" in result.stderr
    assert (machine.state_dir / "state.damaged").read_text() == texts[0]
    assert (machine.state_dir / "state.damaged.2").read_text() == texts[1]
    assert machine.poll() == "2000"


def test_damaged_state_file_that_cannot_be_kept_apart(machine):
    machine.drive()
    machine.state_dir.mkdir(parents=True)
    machine.state_file.write_text("# qkm4806up state 1\npolling sr0 soon\n")
    # Every name it could be kept under is taken.
    for number in range(1, 1000):
        suffix = "" if number == 1 else f".{number}"
        (machine.state_dir / f"state.damaged{suffix}").write_text("earlier\n")
    result = machine.run("update", "--yes")
    assert result.returncode == 12, result.stderr
    assert "cannot be kept apart" in result.stderr
    assert machine.state_file.read_text() == "# qkm4806up state 1\npolling sr0 soon\n"
    assert machine.log() == []


# --- 7. Mains.

@pytest.mark.parametrize("setup, status, text", [
    ("no class", 6, "The power supply cannot be read"),
    ("USB PD online=2", 4, "The firmware is current."),
])
def test_mains(machine, setup, status, text):
    machine.drive(revision="1018")
    supplies = machine.sysroot / "sys" / "class" / "power_supply"
    if setup == "no class":
        subprocess.run(["rm", "-rf", str(supplies)], check=True)
    else:
        machine.power(battery="Discharging")
        (supplies / "ucsi").mkdir()
        (supplies / "ucsi" / "type").write_text("USB\n")
        (supplies / "ucsi" / "online").write_text("2\n")
    result = machine.run("update", "--yes")
    assert result.returncode == status, result.stderr
    assert text in result.stdout + result.stderr


# --- 8. Listing and parsing.

def test_another_makers_drive_of_the_same_name(machine):
    machine.drive(vendor="OTHERCO")
    drives = json.loads(machine.run("list", "--json").stdout)["drives"]
    assert drives[0]["status"] == "not-supported" and not drives[0]["needsUpdate"]
    assert drives[0]["newRevision"] is None and drives[0]["hardwareCode"] is None
    # The maker's identification exchange never reached it.
    assert not [line for line in machine.log() if line.startswith(("cdb=1d", "cdb=1c"))]
    assert machine.run("update", "--yes").returncode == 3


def test_malformed_mount_table(machine):
    drive = machine.drive()
    (machine.sysroot / "proc" / "self" / "mountinfo").write_text(
        "36 25 11:0 / /media/a\\9b ro - iso9660 /dev/other\\9 ro\n"
        f"37 25 11:1 / /media/cd ro - iso9660 {drive} ro\n")
    result = machine.run("update", "--yes")
    assert result.returncode == 7, result.stderr
    assert f"{drive} is mounted at /media/cd." in result.stderr
