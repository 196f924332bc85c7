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
# Targets, each printed with MET or MISSED: at 256 MiB, tallyman's time at
# most the reference's (ratio of the medians of the pooled runs; the ratio of
# the minimums is printed beside it), and at every size a peak resident
# memory of at most 4 MiB (GNU time). The 64 MiB ratio is for information.
#
# A third command, for information only, adds what the reference leaves out
# of tallyman's job: the delete of the old copy (`cat old > copy && sync copy
# && rm old`). On a file system that discards freed blocks (ext4 mounted with
# "discard"), deleting a large file takes a noticeable time of its own.
#
# Usage: bench/rewrite_large.sh [--dir DIR] [--bin PATH] [--runs N] [--mib N] [--keep] [--smoke]
#   --mib "N ..."  the sizes of the list in MiB (default "64 256"; the ratio's
#                  target holds from 256 on)
#   other options: see bench/common.sh
#
# The scratch directory is /var/tmp/tallyman-bench unless TMPDIR or --dir
# say otherwise: on most systems the root disk.
#
# Needs about 5 times the largest list's size of disk (1.25 GiB): the
# pristine list, FILES.$$$ and the new FILES.BBS during a run, the
# reference's copy and the third command's old copy.

set -euo pipefail
source "$(dirname "$0")/common.sh"

sizes="64 256"
warmup=1
own_options=(--mib sizes)
# The root disk unless told: a flush there waits for the disk.
[ -n "${TMPDIR:-}" ] || scratch_root=/var/tmp/tallyman-bench
parse_args "$@"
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
goal=$([ "$mib" -ge 256 ] && echo 1.0 || echo "")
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
python3 "$BENCH_DIR/make_data.py" check-list "$pristine" "$list_dir/FILES.BBS" --target "$target"
if ls "$list_dir" | grep -qi '\.\$\$\$'; then
  echo "FILES.\$\$\$ was left behind" >&2
  exit 1
fi

# The three commands take turns, a run of each a round, and each one's times
# are pooled: on a shared machine the load changes from second to second.
echo "timing the rewrite against cat + sync ($runs rounds after $warmup warm-up runs)"
commands=()
for ((round = 0; round < runs; round++)); do
  commands+=(--prepare "$restore" -n tallyman "$tallyman_bin $log"
             --prepare "$restore" -n "cat + sync" "cat $pristine > $copy && sync $copy"
             --prepare "$restore_old" -n "cat + sync + rm" "cat $old > $copy && sync $copy && rm $old")
done
hyperfine --warmup "$warmup" --runs 1 --export-json "$work/rewrite_large.json" --style basic \
  "${commands[@]}" | grep -E '^(Benchmark|  Time)' || true

echo "measuring peak memory"
bash -c "$restore"
rss_tallyman=$(peak_rss_kib "$tallyman_bin" "$log")

json="$work/rewrite_large.json"
read -r t_median t_mean t_min < <(stats pooled "$json" tallyman)
read -r r_median r_mean r_min < <(stats pooled "$json" "cat + sync")
read -r d_median _ _ < <(stats pooled "$json" "cat + sync + rm")
ratio_median=$(stats quotient "$t_median" "$r_median")
ratio_min=$(stats quotient "$t_min" "$r_min")
ratio_rm=$(stats quotient "$t_median" "$d_median")

echo
echo "== large list rewrite summary"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
echo "list:        $mib MiB, $lines lines, one request"
echo "tallyman:    median $t_median s, min $t_min s ($(stats rate "$bytes" "$t_median") MiB/s)"
echo "cat + sync:  median $r_median s, min $r_min s ($(stats rate "$bytes" "$r_median") MiB/s)"
echo "cat + sync + rm of the old copy: median $d_median s (for information)"
echo "peak memory of the rewrite: $(stats mib "$rss_tallyman") MiB"
echo "ratio tallyman / (cat + sync) of the medians: $ratio_median, of the minimums: $ratio_min"
echo "ratio tallyman / (cat + sync + rm) of the medians: $ratio_rm (for information)"
if [ -n "$goal" ]; then
  verdicts+=("$mib MiB: median ratio $ratio_median, min ratio $ratio_min (target at most $goal): $(stats verdict "$ratio_median" "$goal")")
else
  verdicts+=("$mib MiB: median ratio $ratio_median, min ratio $ratio_min (for information)")
fi
rss_mib=$(stats mib "$rss_tallyman")
verdicts+=("$mib MiB: peak memory $rss_mib MiB (target at most 4): $(stats verdict "$rss_mib" 4)")
[ "$keep" -eq 1 ] || rm -rf "$work"
}

for mib in $sizes; do
  measure "$mib"
done
echo
echo "== large list rewrite verdicts"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
printf '%s\n' "${verdicts[@]}"
