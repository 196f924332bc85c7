#!/usr/bin/env bash
# Many requests against one small list: a log of 10,000 requests, each for a
# file of one 1,000-line FILES.BBS, so tallyman rewrites that list 10,000
# times, each rewrite flushed to disk before the old copy is deleted. Timed in
# the same hyperfine run as the floor of that work, bench/min_rewrite.c: a
# minimal C loop that renames the list, copies it back under its name,
# flushes the copy and deletes the old one as many times, with no reading
# rules, counter or check. Reported as tallyman's time per request above that
# floor (target: at most 40 us, with min and median), and the share of a
# request spent flushing.
#
# The default scratch directory is /dev/shm when it is a tmpfs: there a flush
# is nearly free, so the overhead measured is tallyman's own work and not the
# disk's. Give --dir to measure on a disk.
#
# How the flush share is measured: one more run under
# `strace -f -w -c --seccomp-bpf -e trace=fsync,fdatasync`. With -w strace
# sums the wall-clock time from entry to return of each traced call, that is
# the time the process waits for the disk; with --seccomp-bpf only those calls
# stop the process, so the rest of the run goes at nearly full speed. This
# measures the flushes themselves, on the same disk and the same files as the
# timed runs. (A run with the list on a tmpfs, where a flush is nearly free,
# would change the cost of every other file operation too: the rename, the
# create, the delete and the writes, so the difference would not be the
# flush alone.)
#
# Usage: bench/rewrite_many.sh [--dir DIR] [--bin PATH] [--runs N] [--requests N] [--keep] [--smoke]
#   --requests N   requests in the log (default 10000)
#   other options: see bench/common.sh
#
# Needs under 2 MiB of disk: the list and its copies, and the log.

set -euo pipefail
source "$(dirname "$0")/common.sh"

requests=10000
list_lines=1000
warmup=1
own_options=(--requests requests)
if [ -z "${TMPDIR:-}" ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  scratch_root=/dev/shm/tallyman-bench
fi
parse_args "$@"
runs=${runs:-6}
if [ "$smoke" -eq 1 ]; then
  requests=100; warmup=0; runs=2
fi

need_packages hyperfine strace gcc
build_tallyman

work="$scratch_root/rewrite_many"
rm -rf "$work"
check_space 2 "the list and the log"
clean_up_at_exit "$work"
list_dir="$work/drive_c/FILES/MANY"
mkdir -p "$list_dir"
pristine="$work/pristine.bbs"
log="$work/FD.LOG"

echo "generating the list and the log"
python3 "$BENCH_DIR/make_data.py" many "$pristine" "$log" \
  --lines "$list_lines" --requests "$requests" --dir 'C:\FILES\MANY'

min_rewrite="$work/min_rewrite"
gcc -O2 -o "$min_rewrite" "$BENCH_DIR/min_rewrite.c"

export TALLYMAN_DRIVE_C="$work/drive_c"
restore="cp $pristine $list_dir/FILES.BBS && rm -f $list_dir/FILES.\$\$\$ && sync"

# Check once that every request was counted: the counts of the list, summed,
# rise by the number of requests.
bash -c "$restore"
"$tallyman_bin" "$log" >/dev/null
python3 "$BENCH_DIR/make_data.py" check-many "$pristine" "$list_dir/FILES.BBS" --requests "$requests"

# The two commands take turns, a run of each a round, and each one's times
# are pooled: on a shared machine the load changes from second to second.
echo "timing $requests requests against the minimal loop ($runs rounds after $warmup warm-up runs)"
commands=()
for ((round = 0; round < runs; round++)); do
  commands+=(-n tallyman "$tallyman_bin $log" -n "minimal loop" "$min_rewrite $list_dir $requests")
done
hyperfine -N --warmup "$warmup" --runs 1 --export-json "$work/rewrite_many.json" --style basic \
  --prepare "bash -c '$restore'" "${commands[@]}" | grep -E '^(Benchmark|  Time)' || true

echo "timing the flushes under strace"
bash -c "$restore"
strace -f -w -c --seccomp-bpf -e trace=fsync,fdatasync -o "$work/strace.txt" \
  "$tallyman_bin" "$log" >/dev/null
cat "$work/strace.txt"
# The summary's last line is "total" with the seconds in column 2 (column 1
# is the percentage), and the call count in column 4.
read -r fsync_seconds fsync_calls < <(awk '$NF == "total" { print $2, $4 }' "$work/strace.txt")

json="$work/rewrite_many.json"
read -r median mean minimum < <(stats pooled "$json" tallyman)
read -r loop_median _ loop_min < <(stats pooled "$json" "minimal loop")
read -r over_min over_median < <(stats apart-pooled "$json" tallyman "minimal loop" "$requests")

echo
echo "== many requests summary"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
echo "log:       $requests requests against one list of $list_lines lines"
echo "whole run: median $median s, mean $mean s, min $minimum s; $fsync_calls flushes under strace, $fsync_seconds s in them"
echo "per request, median: tallyman $(stats per "$median" "$requests") us, the minimal loop $(stats per "$loop_median" "$requests") us; in fsync $(stats per "$fsync_seconds" "$requests") us (under strace)"
echo "tallyman's overhead per request above the minimal loop: min $over_min us, median $over_median us (target at most 40): $(stats verdict "$over_median" 40)"
