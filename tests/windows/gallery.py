"""The page that shows every Wine case (build/wine-output/index.html): its outcome and duration,
the windows it showed in order, each drive's commands beside the simulated PC's prediction, what
the registry holds afterwards, and its transcript."""
import html
import time
from pathlib import Path


def _read(path):
    try:
        return Path(path).read_text(errors="replace")
    except OSError:
        return ""


def _cut(text, width):
    return "\n".join(line[:width] for line in text.splitlines())


def write_index(out: Path, cases):
    """CASES: (name, outcome "ok" or "FAIL", seconds) in the order they ended."""
    passed = sum(1 for _, outcome, _ in cases if outcome == "ok")
    failed = len(cases) - passed
    e = html.escape
    page = [
        '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Wine cases</title><style>',
        'body{font-family:sans-serif;margin:1em}h2{margin-top:2em}.FAIL{color:#b00}.ok{color:#070}',
        'figure{display:inline-block;vertical-align:top;margin:.5em;border:1px solid #ccc;padding:.3em}',
        'figcaption{font-size:80%;max-width:30em}td{vertical-align:top}img{max-height:15em;max-width:30em}'
        'pre{font-size:80%;background:#f4f4f4;padding:.5em;white-space:pre-wrap}',
        '</style></head><body><h1>The Wine cases</h1>',
        f"<p>{passed} passed, {failed} failed; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}."
        " Each case: its outcome, the windows it showed in order (click for the full picture), what"
        " the registry holds afterwards, and the transcript of texts, presses and answers.</p><table>",
    ]
    for name, outcome, seconds in cases:
        what = _read(out / name / "what.txt").strip()
        page.append(f'<tr><td><a href="#{name}">{name}</a></td><td class="{outcome}">{outcome}</td>'
                    f"<td>{seconds} s</td><td>{e(what)}</td></tr>")
    page.append("</table>")
    for name, outcome, seconds in cases:
        folder = out / name
        page.append(f'<h2 id="{name}">{name}: <span class="{outcome}">{outcome}</span> ({seconds} s)</h2>')
        page.append(f"<p>{e(_read(folder / 'what.txt').strip())}</p>")
        for line in _read(folder / "log.txt").splitlines():
            if line.startswith("FAIL"):
                page.append(f'<p class="FAIL">{e(line)}</p>')
        for n, line in enumerate(_read(folder / "pictures.txt").splitlines(), 1):
            file, _, what = line.partition("\t")
            page.append(f'<figure><a href="{name}/{file}"><img src="{name}/{file}" alt="{e(what)}"></a>'
                        f"<figcaption>{n}. {e(what)}</figcaption></figure>")
        for log in sorted(folder.glob("commands-?.txt")):
            letter = log.stem[-1]
            received = _read(log)
            differ = (folder / f"commands-{letter}.diff").exists()
            count = sum(1 for line in received.splitlines() if line)
            predicted = _read(folder / f"predicted-commands-{letter}.txt")
            page.append(
                f"<details><summary>the commands drive {letter} received ({count}), beside the"
                " simulated PC's prediction"
                + (': <span class="FAIL">they differ</span>' if differ else "")
                + "</summary><table><tr><th>at the system's boundary</th><th>predicted</th></tr>"
                f"<tr><td><pre>{e(_cut(received, 120))}</pre></td>"
                f"<td><pre>{e(_cut(predicted, 120))}</pre></td></tr></table></details>")
        left = _read(folder / "registry-left.txt")
        if left.strip():
            page.append("<p>Left in the registry, compared with the start:</p>"
                        f"<pre>{e(_cut(left, 300))}</pre>")
        page.append(f"<details><summary>transcript</summary><pre>{e(_read(folder / 'transcript.txt'))}"
                    "</pre></details>")
    page.append("</body></html>")
    (out / "index.html").write_text("\n".join(page) + "\n")
