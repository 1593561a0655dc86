"""The Win32 layer's own tests and every dialog template through the Win32 dialog host, under
both families and both locales."""
import re

import pytest

from wine_case import Machine, windows_path


def run_lines(case, program, output, wait, *args, env=None):
    """PROGRAM under Wine, what it prints in OUTPUT; its lines other than "ok ..." shown."""
    with open(output, "wb") as out:
        status = case.wine(program, *args, wait=wait, stdout=out, env=env).returncode
    lines = output.read_text(errors="replace").splitlines()
    for line in lines:
        if not line.startswith("ok"):
            print(f"  {line}")
    return status, lines


def counts(lines):
    ok = sum(1 for line in lines if line.startswith("ok"))
    return f"checks passed: {ok}; other lines: {len(lines) - ok}"


@pytest.mark.parametrize("machine", [
    pytest.param(Machine(version, language, f"the Win32 layer's tests under Wine ({version}, {language})",
                         program=None, aspi=False, env=env), id=f"layer-{version}-{language}")
    for version, language, env in [("winxp", "en", {}), ("win98", "ja", {}),
                                   ("win10", "en", {"FWU_EXPECTED_VERSION": "10.0"})]
])
def test_layer(case, machine):
    env = dict(case.env, FWU_EXPECTED_MBCP="932" if machine.language == "ja" else "0")
    status, lines = run_lines(case, case.bench.build / "tests" / "win32_tests.exe",
                              case.dir / "tests.txt", 120, env=env)
    if status:
        case.fail(f"the layer's tests ended with status {status}")
    case.say(counts(lines))
    case.end()


# The real dialogs against the resource script, the guard's answers, and a picture of each
# (dialog-ID.png in the case's folder).
@pytest.mark.parametrize("machine", [
    pytest.param(Machine(version, language,
                         f"every dialog template through the Win32 dialog host ({version}, {language})",
                         program=None, aspi=False), id=f"dialogs-{version}-{language}")
    for version, language in [("winxp", "en"), ("win98", "ja")]
])
def test_dialogs(case, machine):
    status, lines = run_lines(case, case.bench.build / "tests" / "dialog_check.exe",
                              case.dir / "checks.txt", 300, windows_path(case.dir))
    if status:
        case.fail(f"the dialog checks ended with status {status}")
    pictures = sorted(case.dir.glob("dialog-*.png"), key=lambda p: int(re.sub(r"\D", "", p.name) or 0))
    for picture in pictures:
        case.picture(picture, f"template {re.sub(r'[^0-9]', '', picture.name)}")
    if len((case.dir / "pictures.txt").read_text().splitlines()) != 13:
        case.fail("not a picture of each of the 13 dialogs")
    case.say(counts(lines))
    case.end()
