#!/usr/bin/env bash
# bench_crapvfs.sh -- the CRAP file system side by side with the tools that do
# the same work, as ratios:
#   mount    mounting a 100,000-entry archive (both layouts) against `unzip -l`
#            listing a ZIP of the same files: the first mount in a fresh tclsh
#            (what a start pays) and a repeat mount in the same, warm process
#            after an unmount, as time ratios; peak memory per entry;
#   read     fcopy of stored, deflated and LZMA entries to /dev/null against
#            cat, gzip -dc and xz --format=lzma -dc of the same bytes;
#   startup  a wrapped application doing `update; exit` against wish8.6
#            running the same script from disk, both under Xvfb.
#
#   bench/bench_crapvfs.sh [BUILD_DIR]        (default ./build)
#
# Environment: BENCH_WORK scratch directory (default BUILD_DIR/bench-crapvfs;
# the generated data is kept there and reused), BENCH_MB size of the read data
# in MB (200), BENCH_ENTRIES entries of the mount archive (100000), BENCH_RUNS
# repeats of each measurement, the best counting (5).
set -euo pipefail

BUILD=$(cd "${1:-./build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS=$HERE/../tests/tools
WORK=${BENCH_WORK:-$BUILD/bench-crapvfs}
MB=${BENCH_MB:-200}
ENTRIES=${BENCH_ENTRIES:-100000}
RUNS=${BENCH_RUNS:-5}
MODULE=$BUILD/libbootnest.so
TCLSH=${TCLSH:-tclsh8.6}
mkdir -p "$WORK"

have() { command -v "$1" >/dev/null 2>&1; }
for tool in "$TCLSH" python3 hyperfine; do
    have "$tool" || { echo "bench_crapvfs: $tool is needed" >&2; exit 2; }
done
[ -f "$MODULE" ] || { echo "bench_crapvfs: no $MODULE (build the bootnest_module target)" >&2; exit 2; }

# Best (smallest) run time in seconds of one hyperfine command.
#   Hyperfine NAME ARGS...   -> prints seconds
Hyperfine() {
    local json=$WORK/$1.json
    shift
    hyperfine -N --style none --warmup 2 --runs "$RUNS" --export-json "$json" "$@" >/dev/null 2>&1
    python3 -c 'import json,sys; print(min(json.load(open(sys.argv[1]))["results"][0]["times"]))' "$json"
}

# Peak resident memory in KB of a command, the smallest of RUNS runs.
PeakKb() {
    local best= kb
    for _ in $(seq "$RUNS"); do
        /usr/bin/time -f '%M' -o "$WORK/time.out" "$@" >/dev/null 2>&1 || true
        kb=$(tail -1 "$WORK/time.out")
        if [ -z "$best" ] || [ "$kb" -lt "$best" ]; then best=$kb; fi
    done
    echo "$best"
}

Ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
Ms() { python3 -c 'import sys; print("%.1f" % (float(sys.argv[1]) * 1000))' "$1"; }

# ----------------------------------------------------------------------
# Test data, made once and kept in the work directory.

python3 - "$TOOLS" "$WORK" "$ENTRIES" "$MB" <<'EOF'
import lzma, os, random, struct, sys, zipfile, zlib
sys.path.insert(0, sys.argv[1])
import crapwriter

work, entries, mb = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
stamp_path = os.path.join(work, "stamp")
stamp = "entries=%d mb=%d v1" % (entries, mb)
if os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
    sys.exit(0)
r = random.Random(20240601)

def WriteCrap(path, items, contiguous):
    """items: (name, data, letters, stored bytes). Streams the archive."""
    with open(path, "wb") as f:
        records = []
        first = 0
        for name, data, letters, stored in items:
            entry = crapwriter.Entry(name, data, 1700000000)
            entry.letters = letters
            if contiguous:
                records.append(crapwriter.FileRecord(entry, len(stored), f.tell()))
                f.write(stored)
            else:
                f.write(crapwriter.FileRecord(entry, len(stored), f.tell() + 256))
                f.write(stored)
        if contiguous:
            first = f.tell()
            for record in records:
                f.write(record)
        f.write(crapwriter.EndRecord(contiguous, first))

# Many small files: 100 per directory, 20 to 400 bytes of text each.
print("bench_crapvfs: writing %d-entry archives and ZIP" % entries, file=sys.stderr)
small = []
for i in range(entries):
    name = ("dir%04d/file%06d.txt" % (i // 100, i)).encode()
    small.append((name, (b"entry %d " % i) * r.randint(2, 40), b"00", None))
small = [(n, d, l, d) for n, d, l, _ in small]
WriteCrap(os.path.join(work, "many1.crap"), small, False)
WriteCrap(os.path.join(work, "many2.crap"), small, True)
with zipfile.ZipFile(os.path.join(work, "many.zip"), "w", zipfile.ZIP_STORED) as z:
    for name, data, _, _ in small:
        z.writestr(zipfile.ZipInfo(name.decode(), (2023, 11, 14, 22, 13, 20)), data)
del small

# Text-like data: lines of random words, compressible but not trivially.
print("bench_crapvfs: writing %d MB of data, deflate and LZMA streams" % mb, file=sys.stderr)
letters = "abcdefghijklmnopqrstuvwxyz"
words = ["".join(r.choices(letters, k=r.randint(2, 9))) for _ in range(20000)]
size = mb << 20
parts, n = [], 0
while n < size:
    line = " ".join(r.choices(words, k=r.randint(6, 16))) + "\n"
    parts.append(line)
    n += len(line)
data = "".join(parts).encode()[:size]
del parts
open(os.path.join(work, "data.txt"), "wb").write(data)
# One deflate stream serves the archive and the .gz file, one LZMA stream
# the archive and the .lzma file, so that both sides expand the same bytes.
comp = zlib.compressobj(6, zlib.DEFLATED, -15)
raw = comp.compress(data) + comp.flush()
with open(os.path.join(work, "data.gz"), "wb") as f:
    f.write(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03")
    f.write(raw)
    f.write(struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data) & 0xFFFFFFFF))
alone = lzma.compress(data, format=lzma.FORMAT_ALONE, preset=1)
open(os.path.join(work, "data.lzma"), "wb").write(alone)
WriteCrap(os.path.join(work, "read.crap"), [
    (b"stored", data, b"00", data),
    (b"deflate", data, b"ZL", raw),
    (b"lzma", data, b"LL", alone[:5] + alone[13:]),
], False)
open(stamp_path, "w").write(stamp)
EOF

# ----------------------------------------------------------------------
# Mount

cat > "$WORK/mount.tcl" <<'EOF'
# tclsh mount.tcl MODULE ?ARCHIVE? ?once? -- prints the first mount's time in
# microseconds and, unless once, that of a mount after unmounting it again
load [lindex $argv 0] Bootnest
if {[llength $argv] > 1} {
    set times {}
    set passes [expr {[lindex $argv 2] eq "once" ? 1 : 2}]
    for {set pass 1} {$pass <= $passes} {incr pass} {
        set t0 [clock microseconds]
        crapvfs::mount [lindex $argv 1] /bench-crapvfs
        lappend times [expr {[clock microseconds] - $t0}]
        if {$pass < $passes} {crapvfs::unmount /bench-crapvfs}
    }
    puts $times
}
EOF

echo "== mount: $ENTRIES entries (best of $RUNS; the mount timed inside tclsh: first in a fresh process, then again"
echo "   after an unmount; time ratio = ours / unzip -l, target <= 0.70; memory of one mount over tclsh + load)"
baseKb=$(PeakKb "$TCLSH" "$WORK/mount.tcl" "$MODULE")
unzipTime=
if have unzip; then
    unzipTime=$(Hyperfine unzip "unzip -l $WORK/many.zip")
    unzipKb=$(PeakKb unzip -l "$WORK/many.zip")
    printf '  %-32s %9s ms   peak %7s KB\n' "unzip -l" "$(Ms "$unzipTime")" "$unzipKb"
fi
for layout in 1 2; do
    fresh=
    warm=
    for _ in $(seq "$RUNS"); do
        read -r us again <<<"$("$TCLSH" "$WORK/mount.tcl" "$MODULE" "$WORK/many$layout.crap")"
        if [ -z "$fresh" ] || [ "$us" -lt "$fresh" ]; then fresh=$us; fi
        if [ -z "$warm" ] || [ "$again" -lt "$warm" ]; then warm=$again; fi
    done
    kb=$(PeakKb "$TCLSH" "$WORK/mount.tcl" "$MODULE" "$WORK/many$layout.crap" once)
    perEntry=$(python3 -c "print('%.0f' % (($kb - $baseKb) * 1024 / $ENTRIES))")
    name=$([ $layout = 1 ] && echo interleaved || echo contiguous)
    for kind in fresh warm; do
        seconds=$(python3 -c "print(${!kind} / 1e6)")
        line=$(printf '  %-32s %9s ms' "crapvfs::mount, $name, $kind" "$(Ms "$seconds")")
        if [ -n "$unzipTime" ]; then
            line="$line   time ratio $(Ratio "$seconds" "$unzipTime")x"
        fi
        echo "$line"
    done
    printf '  %-32s peak +%6s KB  %5s B/entry (target <= 200)\n' "memory, $name" "$((kb - baseKb))" "$perEntry"
done

# ----------------------------------------------------------------------
# Reading

cat > "$WORK/read.tcl" <<'EOF'
# tclsh read.tcl MODULE ARCHIVE RUNS NAME BUFFERSIZE -- best fcopy time in seconds
lassign $argv module archive runs name bufferSize
load $module Bootnest
crapvfs::mount $archive /bench-crapvfs-read
set best {}
for {set i 0} {$i <= $runs} {incr i} {
    set in [open /bench-crapvfs-read/$name r]
    set out [open /dev/null w]
    fconfigure $in -translation binary
    fconfigure $out -translation binary
    if {$bufferSize ne "default"} {
        fconfigure $in -buffersize $bufferSize
        fconfigure $out -buffersize $bufferSize
    }
    set t0 [clock microseconds]
    set n [fcopy $in $out]
    set t [expr {[clock microseconds] - $t0}]
    close $in
    close $out
    # The first run only warms the caches.
    if {$i > 0 && ($best eq {} || $t < $best)} {
        set best $t
    }
}
puts [expr {$best / 1e6}]
EOF

echo "== read: $MB MB of text-like data, fcopy to /dev/null (best of $RUNS, caches warm)"
cat "$WORK/read.crap" "$WORK/data.txt" "$WORK/data.gz" "$WORK/data.lzma" >/dev/null
Throughput() { python3 -c "print('%.0f' % ($MB / float('$1')))"; }
for row in "stored|cat|cat $WORK/data.txt|0.80" \
            "deflate|gzip -dc|gzip -dc $WORK/data.gz|0.90" \
            "lzma|xz --format=lzma -dc|xz --format=lzma -dc $WORK/data.lzma|0.90"; do
    IFS='|' read -r name refName refCommand target <<<"$row"
    if ! have "${refCommand%% *}"; then
        echo "  $name: ${refCommand%% *} missing, skipped"
        continue
    fi
    refTime=$(Hyperfine "ref-$name" "$refCommand")
    ours=$("$TCLSH" "$WORK/read.tcl" "$MODULE" "$WORK/read.crap" "$RUNS" "$name" default)
    big=$("$TCLSH" "$WORK/read.tcl" "$MODULE" "$WORK/read.crap" "$RUNS" "$name" 262144)
    printf '  %-8s crapvfs %6s MB/s (-buffersize 256K: %6s MB/s)   %-22s %6s MB/s   speed ratio %sx (target >= %s; 256K: %sx)\n' \
        "$name" "$(Throughput "$ours")" "$(Throughput "$big")" "$refName" "$(Throughput "$refTime")" \
        "$(Ratio "$refTime" "$ours")" "$target" "$(Ratio "$refTime" "$big")"
done

# ----------------------------------------------------------------------
# Start-up

echo "== startup: a wrapped application doing 'update; exit' against wish8.6 (under Xvfb)"
RUNTIME=$BUILD/bootnest
PACK=$BUILD/bootnest-pack
if [ ! -x "$RUNTIME" ] || [ ! -x "$PACK" ]; then
    echo "  skipped: build the runtime ($RUNTIME) and $PACK first"
elif ! have xvfb-run || ! have wish8.6; then
    echo "  skipped: xvfb-run and wish8.6 are needed"
else
    printf 'update\nexit\n' > "$WORK/main.tcl"
    rm -f "$WORK/app"
    "$PACK" wrap --runtime "$RUNTIME" --out "$WORK/app" "main.tcl=$WORK/main.tcl"
    chmod +x "$WORK/app"
    # timeout on both sides: an application that never exits ends the run.
    xvfb-run -a hyperfine -N --style none --warmup 3 --runs $((RUNS * 4)) \
        --export-json "$WORK/startup.json" \
        "timeout 30 $WORK/app" "timeout 30 wish8.6 $WORK/main.tcl" >/dev/null
    python3 - "$WORK/startup.json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
app, wish = (r["mean"] for r in results)
print("  %-26s %9.1f ms" % ("wrapped application", app * 1000))
print("  %-26s %9.1f ms" % ("wish8.6 main.tcl", wish * 1000))
print("  application/wish %.2fx (target <= 1.1)" % (app / wish))
EOF
fi
