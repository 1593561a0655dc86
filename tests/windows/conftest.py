"""The Wine cases' fixtures: one X server per worker, the booted template prefixes (booted once
per run, whichever worker needs one first), and per test a fresh prefix with its machine set up;
the gallery (build/wine-output/index.html) written from the results once the run has ended, and
the collection ordered so that the longest cases start first on xdist's workers."""
import fcntl
import os
import shutil
import subprocess
import time
import uuid
from pathlib import Path

import pytest

import gallery
from wine_case import Bench, Case

ROOT = Path(__file__).resolve().parents[2]


def pytest_configure(config):
    config.addinivalue_line("markers", "long: a case of minutes, started before the others")
    config.addinivalue_line("markers", "road: a road of half a minute, started before the short cases")
    if not hasattr(config, "workerinput"):
        config.wine_run_id = uuid.uuid4().hex
        config.pluginmanager.register(Gallery(), "wine-gallery")


@pytest.fixture(scope="session")
def bench():
    """The test bench; the cases need the Windows build, the native prediction and the drive at
    the system's boundary, which tests/windows/run builds."""
    the_bench = Bench(ROOT)
    missing = [str(p) for p in (the_bench.uidriver, the_bench.regtool, the_bench.prediction,
                                ROOT / "build" / "boundary") if not p.exists()]
    if missing:
        pytest.fail(f"not built: {', '.join(missing)} (tests/windows/run builds them)", False)
    return the_bench


def _worker():
    """This worker's number and the number of workers (0 and 1 without xdist)."""
    name = os.environ.get("PYTEST_XDIST_WORKER", "gw0")
    return int(name[2:]), int(os.environ.get("PYTEST_XDIST_WORKER_COUNT", "1"))


def _start_x_server(index, jobs, log):
    """Xvfb on the first free display of 100 + INDEX, 100 + INDEX + JOBS, ...: workers take
    displays of their own, and a server that lost its display to another program's (whose lock
    file came first) ends at once, so it counts only while its process is still there once the
    display answers."""
    for display in range(100 + index, 300, jobs):
        if Path(f"/tmp/.X{display}-lock").exists():
            continue
        server = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp", "-ac"], stdout=subprocess.DEVNULL,
                                  stderr=log)
        for _ in range(50):
            if server.poll() is not None:
                break
            if (subprocess.run(["xdpyinfo", "-display", f":{display}"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL).returncode == 0
                    and server.poll() is None):
                return f":{display}", server
            time.sleep(0.1)
        server.kill()
        server.wait()
    raise RuntimeError("no X server could be started")


@pytest.fixture(scope="session")
def x_display(bench):
    """One X server for this worker's cases; each case's wineserver is stopped at its end, so
    nothing of one case stays on the display for the next."""
    bench.out.mkdir(parents=True, exist_ok=True)
    index, jobs = _worker()
    with open(bench.out / f"xvfb-{index}.log", "ab") as log:
        display, server = _start_x_server(index, jobs, log)
    yield display
    server.terminate()
    server.wait()


def _run_id(config):
    if hasattr(config, "workerinput"):
        return config.workerinput["testrunuid"]
    return config.wine_run_id


def boot_template(bench, path, arch, display):
    """A prefix booted once: no .NET or HTML engine (the program needs neither, and their
    installers would ask); Wine's virtual desktop, which draws the captions that Xvfb's missing
    window manager would; the fonts Japanese templates name, replaced by the machine's CJK
    fonts."""
    if path.exists():
        shutil.rmtree(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ("WINEDLLOVERRIDES", "LD_PRELOAD", "FWU_STANDIN_DRIVES", "FWU_STANDIN_TIMES")}
    env.update(WINEPREFIX=str(path), WINEARCH=arch, WINEDEBUG="-all", LANG="C.UTF-8",
               LC_ALL="C.UTF-8", DISPLAY=display)
    with open(bench.out / f"wine-{path.name}.log", "ab") as log:
        def wine(*args, wait=60, extra=None):
            return subprocess.run(["timeout", str(wait), "wine", *args], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=log,
                                  env={**env, **(extra or {})}).returncode == 0

        if not wine("wineboot", "-i", wait=300, extra={"WINEDLLOVERRIDES": "mscoree,mshtml="}):
            raise RuntimeError(f"wineboot failed; see {log.name}")
        wine("reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", "Default", "/f")
        wine("reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default", "/d",
             "1024x768", "/f")
        wine("reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "ＭＳ Ｐゴシック", "/d",
             "IPAPGothic", "/f")
        wine("reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "ＭＳ ゴシック", "/d",
             "IPAGothic", "/f")
        for command in (["wineserver", "-k"], ["wineserver", "-w"]):
            subprocess.run(["timeout", "30", *command], env=env, stderr=subprocess.DEVNULL)


class Templates:
    """The booted template prefixes by architecture ("win32", "win64"): each booted once per
    run, by the first worker that needs it, under a lock the other workers wait on."""

    def __init__(self, bench, display, run_id):
        self.bench, self.display, self.run_id = bench, display, run_id

    def path(self, arch):
        path = self.bench.prefixes / ("template" if arch == "win32" else f"template-{arch}")
        stamp = path.with_name(path.name + ".run")
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path.with_name(path.name + ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            state = stamp.read_text().split() if stamp.exists() else []
            if state[:1] != [self.run_id]:
                stamp.unlink(missing_ok=True)
                try:
                    boot_template(self.bench, path, arch, self.display)
                    stamp.write_text(f"{self.run_id} ok\n")
                except Exception:
                    stamp.write_text(f"{self.run_id} failed\n")
                    raise
            elif state[1:] != ["ok"]:
                raise RuntimeError(f"the {arch} template prefix could not be made")
        return path


@pytest.fixture(scope="session")
def templates(bench, x_display, request):
    return Templates(bench, x_display, _run_id(request.config))


@pytest.fixture
def case(request, bench, x_display, templates):
    """The case named by its test's id, in a fresh copy of the template prefix; with the machine
    of the test's `machine` parameter set up (version, locale, program, drives, ASPI adapter)."""
    name = request.node.callspec.id
    machine = request.node.callspec.params.get("machine")
    request.node.user_properties.append(("wine_case", name))
    arch = machine.arch if machine else "win32"
    the_case = Case(name, bench, x_display, templates.path(arch))
    try:
        if machine:
            the_case.set_up(machine)
        yield the_case
    finally:
        the_case.finish()
        # The case's own time, from its prefix's copy to its removal (the page shows it).
        request.node.user_properties.append(("wine_seconds", time.time() - the_case.started))


# ---- the order of the cases -------------------------------------------------------------

def pytest_collection_modifyitems(config, items):
    """The longest cases first, one at the head of each worker's first batch: xdist's load
    scheduling hands each worker a batch of consecutive tests to start with (a quarter of its
    share, at least 2), so each batch gets one long or road case and fills up with the shortest
    ones; the rest follow, longest first."""
    def weight(item):
        return 2 if item.get_closest_marker("long") else 1 if item.get_closest_marker("road") else 0

    ordered = sorted(items, key=weight, reverse=True)
    _, workers = _worker()
    if workers > 1 and len(ordered) >= 2 * workers:
        batch = max(len(ordered) // workers // 4, 2)
        heads, rest = ordered[:workers], ordered[workers:]
        arranged = []
        for head in heads:
            arranged.append(head)
            for _ in range(batch - 1):
                arranged.append(rest.pop())
        ordered = arranged + rest
    items[:] = ordered


# ---- the results and the gallery --------------------------------------------------------

class Gallery:
    """On the controller (or the only process): each case's outcome, duration and printed
    output from the tests' reports, and once the run has ended cases.txt, each case's
    console.txt and the page (gallery.py)."""

    def __init__(self):
        self.results = {}

    def pytest_runtest_logreport(self, report):
        properties = dict(report.user_properties)
        name = properties.get("wine_case")
        if name is None:
            return
        result = self.results.setdefault(name, {"failed": False, "seconds": 0.0, "console": ""})
        result["failed"] |= report.failed
        result["seconds"] = properties.get("wine_seconds", result["seconds"] + report.duration)
        # Each phase's report holds what the case printed so far.
        result["console"] = report.capstdout

    def pytest_sessionfinish(self):
        if not self.results:
            return
        out = Bench(ROOT).out
        cases = []
        for name, result in self.results.items():
            outcome, seconds = "FAIL" if result["failed"] else "ok", round(result["seconds"])
            cases.append((name, outcome, seconds))
            if (out / name).is_dir():
                (out / name / "console.txt").write_text(
                    f"{result['console']}{outcome:4} {name} ({seconds} s)\n")
        (out / "cases.txt").write_text("".join(f"{n}\t{o}\t{s}\n" for n, o, s in cases))
        gallery.write_index(out, cases)
