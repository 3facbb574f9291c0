#!/usr/bin/env python3
"""pty_drive.py -- runs a program on a pseudo-terminal and answers its prompts.

    pty_drive.py TIMEOUT PATTERN ANSWER [PATTERN ANSWER...] -- PROGRAM ARGS...

Waits for each regular expression PATTERN in the program's output, then types
ANSWER and a newline ("CTRL-D" types Ctrl-D instead, "CTRL-C" Ctrl-C, which
the terminal turns into SIGINT for the program). Prints everything the
program wrote and exits with the program's exit status (124 on a timeout).
"""
import os
import pty
import re
import select
import sys
import time


def main(argv):
    timeout = float(argv[1])
    split = argv.index("--")
    pairs = argv[2:split]
    command = argv[split + 1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    output = b""
    deadline = time.time() + timeout
    steps = list(zip(pairs[0::2], pairs[1::2]))
    seen = 0
    while True:
        if steps and re.search(steps[0][0].encode(), output[seen:]):
            pattern, answer = steps.pop(0)
            seen = len(output)
            keys = {"CTRL-D": b"\x04", "CTRL-C": b"\x03"}
            os.write(fd, keys.get(answer, answer.encode() + b"\n"))
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                break
            output += data
        if time.time() > deadline:
            os.kill(pid, 9)
            sys.stdout.write(output.decode(errors="replace"))
            return 124
    _, status = os.waitpid(pid, 0)
    sys.stdout.write(output.decode(errors="replace"))
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
