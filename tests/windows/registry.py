"""The registry around a road, as text: the listings of tools/regtool.exe (the simulated PC's
registry text format, one "[full path]" a key, values in name order), the exports of Wine's
regedit, what Wine itself writes (registry-wine), and the differences a road leaves on purpose."""
import re
from collections import Counter
from pathlib import Path

# The parts of the registry the roads read and change, per family.
SUBTREES = {
    "98": [
        r"HKEY_DYN_DATA\Config Manager\Enum",
        r"HKEY_LOCAL_MACHINE\Enum",
        r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\hdc",
        r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\SCSIAdapter",
        r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run",
        r"HKEY_CURRENT_USER\Software\Korvata_ODD",
    ],
    "xp": [
        r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\atapi\Parameters",
        r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class",
        r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Cdrom",
        r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run",
        r"HKEY_CURRENT_USER\Software\Korvata_ODD",
    ],
}

NOT_ON_PURPOSE = "NOT LEFT ON PURPOSE"


def read_text(path):
    return Path(path).read_bytes().decode("utf-8", "surrogateescape")


def write_text(path, text):
    Path(path).write_bytes(text.encode("utf-8", "surrogateescape"))


def wines_own(path):
    """The expressions of registry-wine: what Wine writes by itself, one line per key and value."""
    patterns = []
    for line in read_text(path).splitlines():
        if line.startswith("#"):
            continue
        pattern = line.split("\t", 1)[0]
        if pattern:
            patterns.append(re.compile(pattern))
    return patterns


def flat(lines):
    """A listing as one line per key and per value ("[KEY]<TAB>value line")."""
    key = ""
    for line in lines:
        if line.startswith("["):
            key = line
            yield key
        elif line.split():
            yield f"{key}\t{line}"


def unflat(lines):
    for line in lines:
        yield line.split("\t", 1)[1] if "\t" in line else line


def without(lines, patterns):
    return [line for line in lines if not any(p.search(line) for p in patterns)]


def listing_without_wines_own(raw, patterns):
    """A regtool listing with what Wine itself writes left out."""
    lines = unflat(without(flat(raw.splitlines()), patterns))
    return "".join(line + "\n" for line in lines)


def export_lines(data, patterns):
    """A regedit export (UTF-16LE) as one line per key and per value, HKCU under its own name,
    continued lines joined, what Wine itself writes left out."""
    text = data.decode("utf-16-le", "surrogateescape").replace("\r", "")
    if text.startswith("\ufeff"):
        text = text[1:]
    joined, line = [], ""
    for part in text.split("\n"):
        part = part.lstrip(" ")
        if part.endswith("\\"):
            line += part[:-1]
            continue
        joined.append(line + part)
        line = ""
    if joined and joined[-1] == "":
        joined.pop()
    joined = [re.sub(r"^\[HKEY_USERS\\S-1-5-21-[0-9-]*", "[HKEY_CURRENT_USER", x) for x in joined]
    return without(flat(joined), patterns)


def _load(text):
    values, keys = {}, set()
    key = ""
    for line in text.splitlines():
        if line.startswith("["):
            key = line
            keys.add(key)
            continue
        if line.startswith("@="):
            name, value = "", line[1:]
        else:
            cut = line.find('"=')
            if cut < 0:
                name, value = "", line[1:]
            else:
                name, value = line[:cut + 1], line[cut + 2:]
        values[f"{key} {name}"] = value
    return values, keys


def _bytes(value):
    return re.sub(r"^hex(\([0-9a-f]+\))?:", "", value)


def _text_bytes(text):
    if text.startswith('"'):
        text = text[1:]
    if text.endswith('"'):
        text = text[:-1]
    out, i = "", 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 1
            c = text[i] if i < len(text) else ""
        code = ord(c) if c and 32 <= ord(c) < 127 else 0
        out += f"{code:02x},"
        i += 1
    return out + "00"


def _why(before, after):
    if (before.startswith('"') and after.startswith("hex(1):")
            and len(_bytes(after).split(",")) == 128
            and _bytes(after).startswith(_text_bytes(before))):
        return "restored as text of 128 bytes"
    if (before.startswith("hex:") and re.fullmatch(r"hex:[0-9a-f][0-9a-f]", after)
            and _bytes(before).startswith(_bytes(after))):
        return "restored as a one-byte flag"
    return NOT_ON_PURPOSE


def _made(key):
    if key.startswith("[HKEY_CURRENT_USER\\Software\\Korvata_ODD"):
        return "the application key stays"
    if key.lower() == "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]".lower():
        return "the Run key made"
    return NOT_ON_PURPOSE


def differences(before_text, after_text):
    """The differences of the watched parts between two listings, each with the reason a road
    leaves it (tests/windows/README.md); anything else is NOT LEFT ON PURPOSE. Sorted."""
    before, before_keys = _load(before_text)
    after, after_keys = _load(after_text)
    out = [f"made {k}: {_made(k)}" for k in after_keys - before_keys]
    out += [f"gone {k}: {NOT_ON_PURPOSE}" for k in before_keys - after_keys]
    out += [f"gone {k}: {NOT_ON_PURPOSE}" for k in before if k not in after]
    for k, value in after.items():
        if k in before:
            if before[k] != value:
                out.append(f"{k}: {before[k]} -> {value}: {_why(before[k], value)}")
        elif k[:k.find("] ") + 1] in before_keys:
            out.append(f"made {k}: {NOT_ON_PURPOSE}")
    return sorted(out)


def outside(before_lines, after_lines, subtrees):
    """The lines of two exports that differ (either way), outside the watched subtrees, in
    sorted order."""
    watched = [re.compile("^" + re.escape("[" + s), re.IGNORECASE) for s in subtrees]
    b, a = Counter(before_lines), Counter(after_lines)
    changed = (b - a) + (a - b)
    return [line for line in sorted(changed.elements())
            if not any(w.search(line) for w in watched)]
