#!/usr/bin/env bash
# One request against a large file list: tallyman's complete rewrite of a
# FILES.BBS of 64 MiB and of 256 MiB (rename, copy with one line edited,
# flush to disk, delete the old copy), each timed against the plain copy of
# the same bytes to disk, `cat list > copy && sync copy`, in the same
# hyperfine run.
#
# The list is an OPUS-style list ("NAME.ZIP     [12] description", area
# headers, second description lines, CR LF line ends) with the requested
# file's line in its middle. Before every timed run a prepare step, which is
# not timed, restores the list from a pristine copy, removes any FILES.$$$
# (or the reference's copy) and syncs, so each run starts with nothing left to
# write. `sync FILE` flushes that one file (coreutils 8.24 and later), as
# tallyman's fsync does.
#
# Targets: tallyman's time at most 1.3 times the reference's at 64 MiB and
# 1.2 times at 256 MiB, by the ratio of the medians (the ratio of the
# minimums is printed beside it).
#
# A third command, for information only, adds what the reference leaves out
# of tallyman's job: the delete of the old copy (`cat old > copy && sync copy
# && rm old`). On a file system that discards freed blocks (ext4 mounted with
# "discard"), deleting a large file takes a noticeable time of its own.
#
# Usage: bench/rewrite_large.sh [--dir DIR] [--bin PATH] [--runs N] [--mib N] [--keep] [--smoke]
#   --mib N   only this size of the list in MiB (target 1.3 below 256, 1.2 from there)
#   other options: see bench/common.sh
#
# Needs about 5 times the largest list's size of disk (1.25 GiB): the
# pristine list, FILES.$$$ and the new FILES.BBS during a run, the
# reference's copy and the third command's old copy.

set -euo pipefail
source "$(dirname "$0")/common.sh"

sizes="64 256"
warmup=1
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --mib) sizes="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
parse_common_args "${args[@]+"${args[@]}"}"
runs=${runs:-5}
if [ "$smoke" -eq 1 ]; then
  sizes=4; warmup=0; runs=2
fi

need_packages hyperfine time
if ! sync --help 2>&1 | grep -q 'FILE'; then
  echo "this sync cannot flush a single file (coreutils 8.24 or later needed)" >&2
  exit 69
fi
build_tallyman

top="$scratch_root/rewrite_large"
rm -rf "$top"
largest=$(tr ' ' '\n' <<< "$sizes" | sort -n | tail -1)
check_space $((largest * 5 + 16)) "the list and its copies"
clean_up_at_exit "$top"
verdicts=()

measure() {
local mib=$1 goal
goal=$([ "$mib" -ge 256 ] && echo 1.2 || echo 1.3)
local work="$top/$mib"
list_dir="$work/drive_c/FILES/BIG"
mkdir -p "$list_dir"
pristine="$work/pristine.bbs"
copy="$work/copy.bbs"
old="$work/old.bbs"
log="$work/FD.LOG"
target=ZZBENCH1.ZIP

echo "generating the list"
python3 "$BENCH_DIR/make_data.py" list "$pristine" --mib "$mib" --target "$target"
printf '* 19 Dec 22:15:02  Sent C:\\FILES\\BIG\\%s\r\n' "$target" > "$log"
bytes=$(stat -c %s "$pristine")
lines=$(wc -l < "$pristine")

export TALLYMAN_DRIVE_C="$work/drive_c"
restore="cp $pristine $list_dir/FILES.BBS && rm -f $list_dir/FILES.\$\$\$ $copy && sync"
restore_old="cp $pristine $old && rm -f $copy && sync"

# Check once that the run does the whole job: the target's count up by one,
# every other line as it was, no FILES.$$$ left.
bash -c "$restore"
"$tallyman_bin" "$log" >/dev/null
python3 - "$pristine" "$list_dir/FILES.BBS" "$target" <<'EOF'
import re, sys
old, new, name = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), sys.argv[3].encode()
at = old.find(b"\r\n" + name) + 2
end = old.find(b"\r\n", at)
line = old[at:end]
count = int(re.match(rb".{13}\[(\d+)\]", line).group(1))
edited = re.sub(rb"\[\d+\]", b"[%d]" % (count + 1), line, count=1)[:60]
if new != old[:at] + edited + old[end:]:
    sys.exit("the rewritten list is not the old one with the count of %s raised" % name.decode())
EOF
if ls "$list_dir" | grep -qi '\.\$\$\$'; then
  echo "FILES.\$\$\$ was left behind" >&2
  exit 1
fi

echo "timing the rewrite against cat + sync ($runs runs each after $warmup warm-up runs)"
hyperfine --warmup "$warmup" --runs "$runs" --export-json "$work/rewrite_large.json" \
  --prepare "$restore" --prepare "$restore" --prepare "$restore_old" \
  -n tallyman "$tallyman_bin $log" \
  -n "cat + sync" "cat $pristine > $copy && sync $copy" \
  -n "cat + sync + rm" "cat $old > $copy && sync $copy && rm $old"

echo "measuring peak memory"
bash -c "$restore"
rss_tallyman=$(peak_rss_kib "$tallyman_bin" "$log")

read -r ratio_min ratio_median < <(python3 -c '
import json, sys
t, r = json.load(open(sys.argv[1]))["results"][:2]
print("%.2f %.2f" % (t["min"] / r["min"], t["median"] / r["median"]))
' "$work/rewrite_large.json")
t_mean=$(hyperfine_mean "$work/rewrite_large.json" 0)
r_mean=$(hyperfine_mean "$work/rewrite_large.json" 1)
t_sd=$(hyperfine_stddev "$work/rewrite_large.json" 0)
r_sd=$(hyperfine_stddev "$work/rewrite_large.json" 1)
d_mean=$(hyperfine_mean "$work/rewrite_large.json" 2)
d_sd=$(hyperfine_stddev "$work/rewrite_large.json" 2)
ratio=$(python3 -c "print('%.2f' % ($t_mean / $r_mean))")
ratio_rm=$(python3 -c "print('%.2f' % ($t_mean / $d_mean))")

echo
echo "== large list rewrite summary"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
python3 - "$bytes" "$lines" "$t_mean" "$t_sd" "$r_mean" "$r_sd" "$d_mean" "$d_sd" "$rss_tallyman" <<'EOF'
import sys
size, lines = int(sys.argv[1]), int(sys.argv[2])
t, tsd, r, rsd, d, dsd = map(float, sys.argv[3:9])
rss = int(sys.argv[9])
print("list:        %.0f MiB, %d lines, one request" % (size / 1048576, lines))
print("tallyman:    %.3f s +- %.3f  (%.0f MiB/s)" % (t, tsd, size / 1048576 / t))
print("cat + sync:  %.3f s +- %.3f  (%.0f MiB/s)" % (r, rsd, size / 1048576 / r))
print("cat + sync + rm of the old copy: %.3f s +- %.3f  (for information)" % (d, dsd))
print("peak memory of the rewrite: %.2f MiB" % (rss / 1024))
EOF
echo "ratio tallyman / (cat + sync) of the means: $ratio, of the minimums: $ratio_min, of the medians: $ratio_median"
echo "ratio tallyman / (cat + sync + rm): $ratio_rm (for information)"
verdicts+=("$mib MiB: median ratio $ratio_median, min ratio $ratio_min (target at most $goal): $(verdict "$ratio_median" "$goal")")
[ "$keep" -eq 1 ] || rm -rf "$work"
}

for mib in $sizes; do
  measure "$mib"
done
echo
echo "== large list rewrite verdicts"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
printf '%s\n' "${verdicts[@]}"
