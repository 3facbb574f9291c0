#!/bin/sh
# bench_zvfs.sh -- the zvfs file system side by side with Info-ZIP's unzip,
# on one archive of 20,000 files.
#
#   bench/bench_zvfs.sh [BUILD_DIR] [--module MODULE] [--files 20000] [--repeat 5]
#
# BUILD_DIR (default ./build) gives the module BUILD_DIR/libbootnest.so;
# --module names another one.
#
# Makes a ZIP with Info-ZIP zip in a temporary folder (removed afterwards):
# 20,000 files in 200 folders, sizes spread from 64 bytes to 64 KiB, mostly
# text-like (deflated), some random (stored by zip). The page cache is warm
# for every run; each case runs --repeat times and the best run counts.
#
#   mount              zvfs::mount, timed inside tclsh      vs  unzip -l ARCHIVE
#   memory per entry   peak RSS of tclsh after the mount minus tclsh with the
#                      module loaded and nothing mounted, divided by the count
#   read every member  mount, list every folder with glob, open each member
#                      and fcopy it to /dev/null, in one tclsh  vs  unzip -p ARCHIVE > /dev/null
#
# Ratios are the reference's time divided by ours: above 1.0 means zvfs is
# faster. The whole tclsh process (start-up, loading the module) is shown
# beside the in-process times, for a fair look at the process-level figures.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
module=$here/build/libbootnest.so
files=20000
repeat=5
case ${1:-} in
    ''|-*) ;;
    *) module=$(cd "$1" && pwd)/libbootnest.so; shift ;;
esac
while [ $# -gt 0 ]; do
    case $1 in
        --module) module=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
        --files) files=$2; shift 2 ;;
        --repeat) repeat=$2; shift 2 ;;
        *) echo "usage: $0 [BUILD_DIR] [--module MODULE] [--files N] [--repeat N]" >&2; exit 2 ;;
    esac
done
for tool in zip unzip tclsh python3 /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 2; }
done
[ -f "$module" ] || { echo "no module at $module (build it, or give --module)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-zvfs.XXXXXX")
trap 'rm -rf "$work"' EXIT
archive=$work/bench.zip

python3 - "$work/src" "$files" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
r = random.Random(20250101)
words = ["".join(r.choices("abcdefghijklmnopqrstuvwxyz", k=r.randint(2, 9))) for _ in range(5000)]
for i in range(count):
    folder = os.path.join(root, "dir%03d" % (i % 200), "sub%d" % (i % 3))
    os.makedirs(folder, exist_ok=True)
    size = int(64 * 1024 ** (r.random()))  # 64 B to 64 KiB, log-uniform
    if i % 10 == 0:
        data = r.randbytes(size)
    else:
        text = " ".join(r.choices(words, k=size // 5 + 1))
        data = text.encode()[:size]
    open(os.path.join(folder, "File%05d.txt" % i), "wb").write(data)
EOF
(cd "$work/src" && zip -q -r "$archive" .)
cat "$archive" > /dev/null
entries=$(unzip -Z1 "$archive" | wc -l)
echo "archive: $files files, $entries records, $(du -k "$archive" | cut -f1) KiB," \
     "$(du -sk "$work/src" | cut -f1) KiB unpacked"

# Best wall time in seconds of a shell command over $repeat runs.
best() {
    python3 - "$repeat" "$1" <<'EOF'
import subprocess, sys, time
repeat, command = int(sys.argv[1]), sys.argv[2]
best = float("inf")
for _ in range(repeat):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    best = min(best, time.perf_counter() - start)
print("%.4f" % best)
EOF
}

# Best in-process time of a Tcl script's timed part: the script prints
# seconds on its last line.
bestTcl() {
    script=$1
    shift
    b=inf
    i=0
    while [ $i -lt "$repeat" ]; do
        t=$(tclsh "$script" "$@" | tail -n 1)
        b=$(python3 -c "print('%.4f' % min(float('$b'), $t))")
        i=$((i + 1))
    done
    echo "$b"
}

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

cat > "$work/load.tcl" <<'EOF'
load [lindex $argv 0] Bootnest
EOF
cat > "$work/mount.tcl" <<'EOF'
load [lindex $argv 0] Bootnest
set t [clock microseconds]
zvfs::mount [lindex $argv 1] /bench-zvfs
puts [expr {([clock microseconds] - $t) / 1e6}]
EOF
cat > "$work/readall.tcl" <<'EOF'
load [lindex $argv 0] Bootnest
set t [clock microseconds]
zvfs::mount [lindex $argv 1] /bench-zvfs
set null [open /dev/null wb]
set bytes 0
set count 0
set dirs [list /bench-zvfs]
while {[llength $dirs]} {
    set dirs [lassign $dirs dir]
    foreach path [glob -nocomplain -directory $dir *] {
        if {[file isdirectory $path]} {
            lappend dirs $path
            continue
        }
        set in [open $path rb]
        incr bytes [fcopy $in $null]
        close $in
        incr count
    }
}
close $null
puts "$count $bytes"
puts [expr {([clock microseconds] - $t) / 1e6}]
EOF

# Peak resident set in KiB of a command.
peak() {
    /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}'
}

echo
echo "== mount"
ours=$(bestTcl "$work/mount.tcl" "$module" "$archive")
oursProcess=$(best "tclsh '$work/mount.tcl' '$module' '$archive'")
loadProcess=$(best "tclsh '$work/load.tcl' '$module'")
unzipList=$(best "unzip -l '$archive'")
printf "%-44s %8.4f s\n" "zvfs::mount (in tclsh)" "$ours"
printf "%-44s %8.4f s   (tclsh and load alone: %.4f s)\n" "tclsh: load, zvfs::mount (whole process)" \
    "$oursProcess" "$loadProcess"
printf "%-44s %8.4f s   ratio %s\n" "unzip -l" "$unzipList" "$(ratio "$unzipList" "$ours")"

echo
echo "== memory"
base=$(peak tclsh "$work/load.tcl" "$module")
mounted=$(peak tclsh "$work/mount.tcl" "$module" "$archive")
python3 -c "print('%-44s %8.0f bytes per entry (%d KiB peak over %d KiB)' % ('zvfs::mount', ($mounted - $base) * 1024 / $entries, $mounted, $base))"

echo
echo "== read every member"
summary=$(tclsh "$work/readall.tcl" "$module" "$archive" | sed -n 1p)
unzipBytes=$(unzip -p "$archive" | wc -c)
echo "zvfs copied $(echo "$summary" | cut -d' ' -f1) members, $(echo "$summary" | cut -d' ' -f2) bytes;" \
     "unzip -p gives $unzipBytes bytes"
readAll=$(bestTcl "$work/readall.tcl" "$module" "$archive")
readProcess=$(best "tclsh '$work/readall.tcl' '$module' '$archive'")
unzipAll=$(best "unzip -p '$archive'")
printf "%-44s %8.4f s\n" "mount, glob, open and fcopy each (in tclsh)" "$readAll"
printf "%-44s %8.4f s\n" "the same, whole process" "$readProcess"
printf "%-44s %8.4f s   ratio %s (whole process: %s)\n" "unzip -p > /dev/null" "$unzipAll" \
    "$(ratio "$unzipAll" "$readAll")" "$(ratio "$unzipAll" "$readProcess")"
