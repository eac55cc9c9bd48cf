#!/usr/bin/env python3
"""Types command lines with TAB into an interactive bash on a pseudo-terminal
and reads back the line and the listing, as a person would see them.

    completion_pty.py COMPLETION_SCRIPT DIRECTORY [FIRST]

FIRST, when given, is sourced before the script: the bash-completion
package's bash_completion, whose helpers must change nothing. Real bash splits "--format=t" at the "=" before the completion function sees
it, which a direct call of the function with hand-made words does not. The
directory holds leaf.pem and ca.pem. Every read has a deadline, so a shell
that never answers fails the test instead of hanging it.
"""

import os
import pty
import re
import select
import signal
import sys
import tempfile
import time

PROMPT = b"zct$ "
MARK = re.compile(rb"@@line<(.*?)>@@")
READ_SECONDS = 20

# Keys typed after the prompt; the line they leave; the words listed by a
# second TAB (None: not checked; a list: in that order).
CASES = [
    ("zarncertreport --format=t\t", "zarncertreport --format=text ", None),
    ("zarncertreport --sort=e\t", "zarncertreport --sort=expiry ", None),
    ("zarncertreport --color=al\t", "zarncertreport --color=always ", None),
    ("zarncertreport --color=\t\t", "zarncertreport --color=", {"auto", "always", "never"}),
    ("zarncertreport --perfdata=\t\t", "zarncertreport --perfdata=", {"worst", "all", "none"}),
    ("zarncertreport --format=\t\t", "zarncertreport --format=",
     {"text", "json", "prometheus", "nagios"}),
    ("zarncertreport --days=3\t", "zarncertreport --days=30 ", None),
    ("zarncertreport --days \t\t", "zarncertreport --days ", ["0", "7", "14", "30", "60", "90"]),
    ("zarncertreport --crl-days=\t\t", "zarncertreport --crl-days=", ["0", "1", "3", "7"]),
    ("zarncertreport --output=l\t", "zarncertreport --output=leaf.pem ", None),
    ("zarncertreport --format t\t", "zarncertreport --format text ", None),
    ("zarncertreport -w \t\t", "zarncertreport -w ", {"30d", "21d", "14d", "20%"}),
    ("zarncertreport --critical=\t\t", "zarncertreport --critical=", {"7d", "3d", "1d", "5%"}),
    ("zarncertreport --exclude \t\t", "zarncertreport --exclude ", set()),
    ("zarncertreport --exclude=\t\t", "zarncertreport --exclude=", set()),
    ("zarncertreport --max-iterations=\t\t", "zarncertreport --max-iterations=", set()),
    ("zarncertreport --json=\t\t", "zarncertreport --json=", set()),
    ("zarncertreport --uni\t", "zarncertreport --unique ", None),
    ("zarncertreport --max\t", "zarncertreport --max-iterations ", None),
    ("zarncertreport l\t", "zarncertreport leaf.pem ", None),
    ("zarncertreport -- --j\t", "zarncertreport -- --j", set()),
    ("zarncertreport --targets=l\t", "zarncertreport --targets=leaf.pem ", None),
    ("zarncertreport --timeout=\t\t", "zarncertreport --timeout=", {"10s", "2s", "500ms"}),
    ("zarncertreport --resolve \t\t", "zarncertreport --resolve ", set()),
    ("zarncertreport --servername=\t\t", "zarncertreport --servername=", set()),
    ("zarncertreport --one-k\t", "zarncertreport --one-key-type ", None),
    # A scheme is left open for the host, and a file's name still wins.
    ("zarncertreport subm\t", "zarncertreport submission://", None),
    ("zarncertreport smt\t", "zarncertreport smtp", None),
    ("zarncertreport smtp\t\t", "zarncertreport smtp", {"smtp://", "smtps://"}),
    ("zarncertreport https://www.example.test\t\t", "zarncertreport https://www.example.test", set()),
]


class Timeout(Exception):
    pass


def read_until(fd, pattern, seconds=READ_SECONDS):
    """Reads from fd until pattern matches what came; returns (data, match)."""
    data = b""
    deadline = time.monotonic() + seconds
    while True:
        match = pattern.search(data)
        if match:
            return data, match
        left = deadline - time.monotonic()
        if left <= 0:
            raise Timeout(data)
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the shell is gone
                chunk = b""
            if not chunk:
                raise Timeout(data)
            data += chunk


def listed_words(screen):
    """The words bash listed, in the order shown: every line but those the
    prompt starts."""
    words = []
    for line in re.split(rb"\r*\n", screen):
        line = re.sub(rb"[\x00-\x08\x0b-\x1f]", b"", line)
        if PROMPT not in line:
            words.extend(w.decode() for w in line.split())
    return words


def start_shell(home, scripts, directory):
    with open(os.path.join(home, "inputrc"), "w") as f:
        f.write("set bell-style none\n"
                "set enable-bracketed-paste off\n"
                "set completion-query-items 1000\n"
                "set page-completions off\n")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TERM": "dumb",
           "INPUTRC": os.path.join(home, "inputrc"), "PS1": PROMPT.decode(),
           "HISTFILE": "/dev/null", "LC_ALL": "C"}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(directory)
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
    # C-x C-l prints the line being edited between markers.
    setup = ("".join(f"source '{s}'\n" for s in scripts) +
             "bind -x '\"\\C-x\\C-l\": printf \"\\n@@line<%s>@@\\n\" \"$READLINE_LINE\"'\n"
             "complete -p zarncertreport >/dev/null && echo @@rea''dy@@ || echo @@no comp''letion@@\n")
    os.write(fd, setup.encode())
    return pid, fd


def run_case(fd, keys, want_line, want_words):
    os.write(fd, keys.encode() + b"\x18\x0c")
    screen, match = read_until(fd, MARK)
    # C-u empties the line for the next case.
    os.write(fd, b"\x15")
    problems = []
    got_line = match.group(1).decode(errors="replace")
    if got_line != want_line:
        problems.append(f"line {got_line!r}, expected {want_line!r}")
    if want_words is not None:
        got_words = listed_words(screen[: match.start()])
        if not isinstance(want_words, list):
            got_words = set(got_words)
        if got_words != want_words:
            problems.append(f"listed {got_words}, expected {want_words}")
    return problems


def main():
    scripts = [os.path.abspath(a) for a in sys.argv[3:4] + sys.argv[1:2]]
    failures = 0
    with tempfile.TemporaryDirectory() as home:
        pid, fd = start_shell(home, scripts, sys.argv[2])
        try:
            _, match = read_until(fd, re.compile(rb"@@(ready|no completion)@@\r?\n" + re.escape(PROMPT)))
            if match.group(1) != b"ready":
                print(f"FAIL (pty): {scripts} did not define the completion")
                return 1
            for keys, want_line, want_words in CASES:
                for problem in run_case(fd, keys, want_line, want_words):
                    print(f"FAIL (pty): {keys!r}: {problem}")
                    failures += 1
        except Timeout as e:
            print(f"FAIL (pty): no answer within {READ_SECONDS} s; the screen was {e.args[0]!r}")
            failures += 1
        finally:
            # The shell leads its own process group: whatever a hung
            # completion started goes with it.
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(fd)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
