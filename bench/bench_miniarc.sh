#!/usr/bin/env bash
# bench_miniarc.sh -- the archive writers side by side with the tools that do
# the same work, in one run, as throughput and size ratios:
#   crap-zlib, zip   miniarc::crap::zlib::addfile and miniarc::zip::addfile of
#                    a file of mixed text and binary (default level) against
#                    gzip -6 and pigz -6 -p 1;
#   crap-none, tar   miniarc::crap::none::addfile and miniarc::tar::addfile
#                    against cat SRC > DST;
#   crap-lzma        miniarc::crap::lzma::addfile against xz --format=lzma -6 -T1;
#   gzip, gunzip     miniarc::gzip against gzip -6, miniarc::gunzip against
#                    gzip -dc > file;
#   tree-zip, tree-tar  the miniarc::archive script layer writing a tree of
#                    small files against zip -q -r and tar cf;
#   rss              peak resident memory of the addfile commands and of
#                    bootnest-pack for a file of BENCH_MB and of 2 GB (sparse).
#
#   bench/bench_miniarc.sh [BUILD_DIR]        (default ./build)
#
# Environment: BENCH_WORK scratch directory (default BUILD_DIR/bench-miniarc;
# generated data is kept and reused), BENCH_MB size of the data file in MB
# (200), BENCH_FILES files of the tree (20000), BENCH_RUNS repeats of each
# measurement, the best counting (3).
set -euo pipefail

BUILD=$(cd "${1:-./build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=${BENCH_WORK:-$BUILD/bench-miniarc}
MB=${BENCH_MB:-200}
FILES=${BENCH_FILES:-20000}
RUNS=${BENCH_RUNS:-3}
MODULE=$BUILD/libbootnest.so
PACK=$BUILD/bootnest-pack
TCLSH=${TCLSH:-tclsh8.6}
mkdir -p "$WORK"

have() { command -v "$1" >/dev/null 2>&1; }
for tool in "$TCLSH" python3 gzip pigz xz zip tar /usr/bin/time; do
    have "$tool" || { echo "bench_miniarc: $tool is needed (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -f "$MODULE" ] || { echo "bench_miniarc: no $MODULE" >&2; exit 2; }

SRC=$WORK/mixed-$MB.dat
if [ ! -f "$SRC" ]; then
    python3 - "$SRC" "$MB" <<'PY'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
r = random.Random(1)
words = [bytes(r.choices(b"etaoinshrdlucmfwypvbgkqjxz", k=r.randint(2, 10))) for _ in range(5000)]
block = bytearray()
while len(block) < 4 << 20:
    if r.random() < 0.02:
        block += r.randbytes(r.randint(64, 1024))
    else:
        block += b" ".join(r.choices(words, k=r.randint(5, 15))) + b"\n"
with open(path, "wb") as f:
    for i in range(mb // 4):
        # Each 4 MB block differs, so that nothing repeats at long range.
        f.write(bytes(block[i % 64:]) + bytes(block[:i % 64]))
PY
fi
BIG=$WORK/sparse-2g.dat
[ -f "$BIG" ] || { : > "$BIG"; truncate -s 2G "$BIG"; }
TREE=$WORK/tree-$FILES
if [ ! -d "$TREE" ]; then
    python3 - "$TREE" "$FILES" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
r = random.Random(2)
words = [bytes(r.choices(b"etaoinshrdlu", k=r.randint(2, 8))) for _ in range(2000)]
for i in range(count):
    d = os.path.join(root, "d%03d" % (i % 200), "s%d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.txt" % i), "wb") as f:
        f.write(b" ".join(r.choices(words, k=r.randint(10, 400))))
PY
fi

# The Tcl side: one operation per process.
DRIVER=$WORK/driver.tcl
cat > "$DRIVER" <<'TCL'
load [lindex $argv 0] Bootnest
bootnest::loadMiniarc
lassign [lrange $argv 1 end] op src out
switch -- $op {
    crap-none - crap-zlib - crap-lzma - zip - tar {
        set f [open $out wb]
        set cmd [dict get {crap-none crap::none crap-zlib crap::zlib crap-lzma crap::lzma zip zip tar tar} $op]
        set ::miniarc::h:info(nitems) 0
        miniarc::${cmd}::addfile h $f $src
        close $f
    }
    gzip { miniarc::gzip $src $out }
    gunzip { miniarc::gunzip $src $out }
    tree-zip - tree-tar {
        lappend auto_path [lindex $argv 4]
        package require miniarc::archive
        set a [miniarc::archive::open [string range $op 5 end] $out]
        miniarc::archive::addtree $a $src
        miniarc::archive::close $a
    }
}
TCL
# The driver's command line for an operation: tcl OP SRC OUT
LIB=$HERE/../lib

# Best elapsed seconds and the largest peak RSS (KiB) over the runs:
#   Measure VAR OUT command...   sets VAR_time and VAR_rss
# OUT, the file the command writes, is removed before each run, so that no
# run pays for truncating the last one's output.
Measure() {
    local var=$1 out=$2 best= rss=0 line
    shift 2
    for _ in $(seq "$RUNS"); do
        rm -rf "$out"
        sync
        line=$( { /usr/bin/time -f '%e %M' "$@" > /dev/null; } 2>&1 | tail -n 1)
        local t=${line% *} m=${line#* }
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
        [ "$m" -gt "$rss" ] && rss=$m
    done
    printf -v "${var}_time" '%s' "$best"
    printf -v "${var}_rss" '%s' "$rss"
}
mbps() { awk -v mb="$MB" -v t="$1" 'BEGIN{ if (t <= 0) t = 0.01; printf "%.0f", mb / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a <= 0) a = 0.01; if (b <= 0) b = 0.01; printf "%.2f", b / a }'; }
size() { stat -c %s "$1"; }

O=$WORK/out
echo "bench_miniarc: $MB MB of mixed data, $FILES small files, best of $RUNS;" \
    "$(nproc) processors (deflate and gzip use them all), load average $(cut -d' ' -f1-3 /proc/loadavg)"
Measure gzip6 "$O.gz" sh -c "gzip -6 -c '$SRC' > '$O.gz'"
gz_size=$(size "$O.gz")
Measure pigz "$O.pigz" sh -c "pigz -6 -p 1 -c '$SRC' > '$O.pigz'"
Measure cat "$O.cat" sh -c "cat '$SRC' > '$O.cat'"
Measure xz "$O.lzma" sh -c "xz --format=lzma -6 -T1 -c '$SRC' > '$O.lzma'"
xz_size=$(size "$O.lzma")
Measure gunzip_ref "$O.plain" sh -c "gzip -dc '$O.gz' > '$O.plain'"

printf '\n%-12s %8s %8s %12s %s\n' operation s MB/s size "ratios"
for op in crap-zlib zip; do
    Measure m "$O.$op" "$TCLSH" "$DRIVER" "$MODULE" "$op" "$SRC" "$O.$op" "$LIB"
    s=$(size "$O.$op")
    printf '%-12s %8s %8s %12s vs gzip -6 %sx, vs pigz -6 -p 1 %sx, size/gzip %s\n' "$op" "$m_time" \
        "$(mbps "$m_time")" "$s" "$(ratio "$m_time" "$gzip6_time")" "$(ratio "$m_time" "$pigz_time")" \
        "$(awk -v a="$s" -v b="$gz_size" 'BEGIN{printf "%.4f", a / b}')"
done
for op in crap-none tar; do
    Measure m "$O.$op" "$TCLSH" "$DRIVER" "$MODULE" "$op" "$SRC" "$O.$op" "$LIB"
    printf '%-12s %8s %8s %12s vs cat %sx\n' "$op" "$m_time" "$(mbps "$m_time")" "$(size "$O.$op")" \
        "$(ratio "$m_time" "$cat_time")"
done
Measure m "$O.crap-lzma" "$TCLSH" "$DRIVER" "$MODULE" crap-lzma "$SRC" "$O.crap-lzma" "$LIB"
s=$(size "$O.crap-lzma")
printf '%-12s %8s %8s %12s vs xz --format=lzma -6 -T1 %sx, size/xz %s\n' crap-lzma "$m_time" \
    "$(mbps "$m_time")" "$s" "$(ratio "$m_time" "$xz_time")" \
    "$(awk -v a="$s" -v b="$xz_size" 'BEGIN{printf "%.4f", a / b}')"
Measure m "$O.mgz" "$TCLSH" "$DRIVER" "$MODULE" gzip "$SRC" "$O.mgz" "$LIB"
printf '%-12s %8s %8s %12s vs gzip -6 %sx\n' gzip "$m_time" "$(mbps "$m_time")" "$(size "$O.mgz")" \
    "$(ratio "$m_time" "$gzip6_time")"
Measure m "$O.mplain" "$TCLSH" "$DRIVER" "$MODULE" gunzip "$O.gz" "$O.mplain" "$LIB"
cmp -s "$O.mplain" "$SRC" || { echo "bench_miniarc: gunzip output differs" >&2; exit 1; }
printf '%-12s %8s %8s %12s vs gzip -dc %sx\n' gunzip "$m_time" "$(mbps "$m_time")" "$(size "$O.mplain")" \
    "$(ratio "$m_time" "$gunzip_ref_time")"

printf '\n%s small files:\n' "$FILES"
Measure zipref "$O.ref.zip" sh -c "cd '$TREE' && zip -q -r '$O.ref.zip' ."
Measure m "$O.tree.zip" "$TCLSH" "$DRIVER" "$MODULE" tree-zip "$TREE" "$O.tree.zip" "$LIB"
printf '%-12s %8s s  vs zip -q -r (%s s) %sx\n' tree-zip "$m_time" "$zipref_time" "$(ratio "$m_time" "$zipref_time")"
Measure tarref "$O.ref.tar" sh -c "cd '$TREE' && tar cf '$O.ref.tar' ."
Measure m "$O.tree.tar" "$TCLSH" "$DRIVER" "$MODULE" tree-tar "$TREE" "$O.tree.tar" "$LIB"
printf '%-12s %8s s  vs tar cf (%s s) %sx\n' tree-tar "$m_time" "$tarref_time" "$(ratio "$m_time" "$tarref_time")"

printf '\npeak RSS (MiB)        %8s %8s\n' "$MB MB" "2 GB"
RUNS=1
for op in crap-none crap-zlib crap-lzma zip tar gzip; do
    Measure a "$O.rss" "$TCLSH" "$DRIVER" "$MODULE" "$op" "$SRC" "$O.rss" "$LIB"
    Measure b "$O.rss" "$TCLSH" "$DRIVER" "$MODULE" "$op" "$BIG" "$O.rss" "$LIB"
    printf '%-20s %8d %8d\n' "$op" $((a_rss / 1024)) $((b_rss / 1024))
done
Measure a "$O.rss" "$PACK" build --out "$O.rss" "x=$SRC"
Measure b "$O.rss" "$PACK" build --out "$O.rss" "x=$BIG"
printf '%-20s %8d %8d\n' "bootnest-pack" $((a_rss / 1024)) $((b_rss / 1024))
rm -f "$O".*
