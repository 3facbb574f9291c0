#!/usr/bin/env python3
"""bench_commands.py -- the sha1 and zlib commands side by side with sha1sum,
cp and Python's zlib module, on the same files, in one run.

    bench/bench_commands.py [BUILD_DIR] [--module MODULE] [--tclsh tclsh]
                            [--sha1-mb 200] [--zlib-mb 50] [--repeat 5]

BUILD_DIR (default build) gives the module BUILD_DIR/libbootnest.so;
--module names another one.

Makes its data in a temporary folder (removed afterwards), warms the page
cache, then runs the reference and the module by turns, --repeat times each
(the module in one tclsh kept for the whole run), and keeps the best time of
each side. A ratio is the throughput of the module divided by that of the
reference (above 1.0: the module is faster).

    sha1 -chan                 vs  sha1sum FILE
    sha1 -chan -copychan       vs  cp FILE COPY; sha1sum COPY
    zlib compress/decompress/crc32 of the zlib value
                               vs  zlib.compress/decompress/crc32 in Python
Python's zlib.compress uses memory level 8, the zlib command 9; the line
"compress (memLevel 9)" gives Python the same parameters, so that only the
glue differs.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Runs in tclsh: answers one line per request read from stdin,
#   sha1 FILE | copy FILE COPY | load VALUE PACKED | compress | decompress | crc32
# with "seconds result"; results let the driver check both sides agree.
TCL_SIDE = r"""
load [lindex $argv 0] Bootnest
bootnest::loadMiniarc
proc readBinary {path} {
    set f [open $path rb]
    set data [read $f]
    close $f
    return $data
}
proc timed {script} {
    set t [clock microseconds]
    set r [uplevel 1 $script]
    return [list [expr {([clock microseconds] - $t) / 1e6}] $r]
}
fconfigure stdout -buffering line
while {[gets stdin line] >= 0} {
    lassign $line what a b
    switch -- $what {
        sha1 {
            puts [timed {
                set f [open $a rb]
                set r [sha1 -chan $f]
                close $f
                set r
            }]
        }
        copy {
            file delete $b
            puts [timed {
                set f [open $a rb]
                set o [open $b wb]
                set r [sha1 -chan $f -copychan $o]
                close $o
                close $f
                set r
            }]
        }
        load {
            set data [readBinary $a]
            set packed [readBinary $b]
            puts "0 loaded"
        }
        compress {puts [timed {string length [zlib compress $data]}]}
        decompress {puts [timed {string length [zlib decompress $packed]}]}
        crc32 {puts [timed {expr {[zlib crc32 $data] & 0xFFFFFFFF}}]}
    }
}
"""


class TclSide:
    """One tclsh with the module loaded, kept for the whole run."""

    def __init__(self, tclsh, script, module):
        self.process = subprocess.Popen([tclsh, script, module], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def ask(self, *words):
        self.process.stdin.write(" ".join(words) + "\n")
        self.process.stdin.flush()
        seconds, result = self.process.stdout.readline().split(" ", 1)
        return float(seconds), result.strip()

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def timed(action):
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def compare(repeat, reference, ours, check):
    """Runs reference and ours by turns, repeat times each, so that a change
    in the machine's load hits both; returns the best time of each."""
    best_reference = best_ours = float("inf")
    for _ in range(repeat):
        t, result = timed(reference)
        best_reference = min(best_reference, t)
        t, result_ours = ours()
        best_ours = min(best_ours, t)
        check(result, result_ours)
    return best_reference, best_ours


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def make_text_like(size, seed):
    """Words from a small vocabulary with random bytes mixed in: it
    compresses to about a third, like the files of an installer."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(3000)]
    parts, total = [], 0
    while total < size:
        piece = rng.choice(words) + (b" " if rng.random() < 0.9 else rng.randbytes(3))
        parts.append(piece)
        total += len(piece)
    return b"".join(parts)[:size]


def report(rows):
    print(f"{'case':34} {'reference':>12} {'module':>12} {'ratio':>7}")
    for name, reference, ours, megabytes in rows:
        print(f"{name:34} {megabytes / reference:9.0f} MB/s {megabytes / ours:9.0f} MB/s "
              f"{reference / ours:6.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"),
                        help="the build folder (default: build)")
    parser.add_argument("--module", help="the module (default: BUILD/libbootnest.so)")
    parser.add_argument("--tclsh", default="tclsh")
    parser.add_argument("--sha1-mb", type=int, default=200)
    parser.add_argument("--zlib-mb", type=int, default=50)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    if args.module is None:
        args.module = os.path.join(args.build, "libbootnest.so")

    work = tempfile.mkdtemp(prefix="bench_commands.")
    tcl = None
    try:
        script = os.path.join(work, "side.tcl")
        with open(script, "w") as f:
            f.write(TCL_SIDE)
        tcl = TclSide(args.tclsh, script, os.path.abspath(args.module))
        rows = []

        def same(name):
            def check(reference, ours):
                if reference != ours:
                    sys.exit(f"{name}: module gave {ours}, reference {reference}")
            return check

        # sha1 over a file of random bytes.
        big = os.path.join(work, "big.bin")
        copy = os.path.join(work, "copy.bin")
        with open(big, "wb") as f:
            for _ in range(args.sha1_mb):
                f.write(os.urandom(1000000))
        with open(big, "rb") as f:  # into the page cache
            while f.read(1 << 20):
                pass
        mb = args.sha1_mb
        count = str(mb * 1000000)

        def sha1sum():
            return count + run("sha1sum", big).split()[0]

        def cp_then_sha1sum():
            if os.path.exists(copy):
                os.remove(copy)
            run("cp", big, copy)
            return count + run("sha1sum", copy).split()[0]

        t_ref, t_ours = compare(args.repeat, sha1sum, lambda: tcl.ask("sha1", big), same("sha1"))
        rows.append(("sha1 -chan / sha1sum", t_ref, t_ours, mb))
        t_ref, t_ours = compare(args.repeat, cp_then_sha1sum, lambda: tcl.ask("copy", big, copy),
                                same("sha1 -copychan"))
        rows.append(("sha1 -copychan / cp + sha1sum", t_ref, t_ours, mb))
        os.remove(big)
        if os.path.exists(copy):
            os.remove(copy)

        # zlib over a text-like value; decompress expands Python's output.
        data = make_text_like(args.zlib_mb * 1000000, 5)
        value = os.path.join(work, "value.bin")
        packed_path = os.path.join(work, "packed.bin")
        packed = zlib.compress(data)
        with open(value, "wb") as f:
            f.write(data)
        with open(packed_path, "wb") as f:
            f.write(packed)
        tcl.ask("load", value, packed_path)

        def compress_mem9():
            c = zlib.compressobj(-1, zlib.DEFLATED, 15, 9)
            return str(len(c.compress(data) + c.flush()))

        size_check = lambda reference, ours: None  # memory levels differ: sizes too
        t_ref, t_ours = compare(args.repeat, lambda: str(len(zlib.compress(data))),
                                lambda: tcl.ask("compress"), size_check)
        rows.append(("zlib compress / zlib.compress", t_ref, t_ours, args.zlib_mb))
        t_ref, t_ours = compare(args.repeat, compress_mem9, lambda: tcl.ask("compress"),
                                same("zlib compress"))
        rows.append(("zlib compress (memLevel 9)", t_ref, t_ours, args.zlib_mb))
        t_ref, t_ours = compare(args.repeat, lambda: str(len(zlib.decompress(packed))),
                                lambda: tcl.ask("decompress"), same("zlib decompress"))
        rows.append(("zlib decompress / zlib.decompress", t_ref, t_ours, args.zlib_mb))
        t_ref, t_ours = compare(args.repeat, lambda: str(zlib.crc32(data)),
                                lambda: tcl.ask("crc32"), same("zlib crc32"))
        rows.append(("zlib crc32 / zlib.crc32", t_ref, t_ours, args.zlib_mb))

        print(f"sha1: {args.sha1_mb} MB of random bytes; zlib: {args.zlib_mb} MB of text-like "
              f"bytes ({len(packed) * 100 // len(data)}% after compression); best of "
              f"{args.repeat}, taken by turns")
        report(rows)
    finally:
        if tcl:
            tcl.close()
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
