"""The Windows build's own checks, beside the Wine cases: the program's imports against the
checked-in list, its instructions against the i586 set, the run-time pieces rebuilt for it
against the library members they replace, and the refusal of a release package made from
stand-in firmware."""
import os
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HERE = ROOT / "tests" / "windows"


def build():
    return Path(os.environ.get("FWU_WIN_BUILD", ROOT / "build" / "win"))


def run(*command):
    result = subprocess.run([str(c) for c in command], cwd=ROOT, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    print(result.stdout)
    return result


def test_imports():
    b = build()
    assert run(HERE / "check-imports", b / "QKM4806UP.exe", HERE / "imports.QKM4806UP.txt",
               b / "stand_ins" / "wnaspi32.dll", b / "fast" / "QKM4806UP.exe",
               b / "tools" / "uidriver.exe", b / "tools" / "regtool.exe").returncode == 0


def test_processor():
    b = build()
    assert run(HERE / "check-processor", b / "QKM4806UP.exe", b / "QKM4806UP.map").returncode == 0


def test_run_time_rebuild():
    assert run(HERE / "check-run-time-rebuild", build()).returncode == 0


def test_release_package_refused():
    """This build embeds stand-in firmware: its release package must be refused, and say why."""
    result = run("cmake", "--build", build(), "--target", "release_package")
    assert result.returncode != 0, "release package: made from stand-in firmware"
    assert ("Release package refused: the program embeds STAND-IN firmware"
            in " ".join(result.stdout.split())), "release package: failed without the refusal"
