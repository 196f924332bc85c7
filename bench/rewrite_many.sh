#!/usr/bin/env bash
# Many requests against one small list in a file area: a log of requests,
# each for a file of one 1,000-line FILES.BBS, so tallyman rewrites that list
# once for each, every rewrite flushed to disk before the old copy is
# deleted. The list's directory holds 0, 1,000 or 10,000 other files beside
# it, as a board's file area holds the files it lists, and their names, the
# list's and its directories' stand in capitals as DOS writes them ("upper")
# or in small letters ("lower"); the data lie on a tmpfs and on the root
# disk. One row of the table for each of these.
#
# Each row times tallyman in the same hyperfine run as the floor of its
# work, bench/min_rewrite.c, a C loop that rewrites the list as many times
# with no reading rules, counter or check: "full", with the steps the design
# must take (the directory held open, the new list read back after its
# flush, the directory flushed before the delete), and "bare" (rename, copy
# back, flush, delete), for information. The commands take turns, a run of
# each a round, each run after a restore of the list, and each one's times
# are pooled: on a shared machine the load changes from second to second.
#
# Figures of a row: tallyman's time a request above the full loop (median of
# the pooled runs; the fastest runs' difference beside it); the system calls
# a request (`strace -f -c`, the whole run less a run on an empty log, over
# the requests); the wall time
# a request in fsync (under the same strace: -w sums each call's time from
# entry to return, the time the process waits for the disk); tallyman's peak
# resident memory (GNU time).
#
# Targets, each printed with MET or MISSED:
#   above the full loop, tmpfs, 10,000 upper-case names      at most 20 us
#   the same with lower-case names                           at most 40 us
#   the same, the list alone in its directory (upper case)   at most 12 us
#   system calls a request, every upper-case row             at most 16
#   peak memory, every row                                   at most 4 MiB
# The other rows are for information. A lower-case list can be found only by
# reading its directory, and a directory of 10,000 names takes several calls
# to read, so the calls of those rows are for information too.
#
# Usage: bench/rewrite_many.sh [--files "0 1000 10000"] [--case "upper lower"]
#          [--disk "tmpfs root"] [--requests N] [--disk-requests N]
#          [--tmpfs DIR] [--root DIR] [--runs N] [--bin PATH] [--keep] [--smoke]
#   --files "N ..."    how many other files beside the list (default "0 1000 10000")
#   --case "C ..."     upper, lower or both (default both)
#   --disk "D ..."     tmpfs, root or both (default both)
#   --requests N       requests of a tmpfs row (default 10000)
#   --disk-requests N  requests of a root-disk row, where each flush waits for
#                      the disk (default 1000)
#   --tmpfs DIR        scratch directory on a tmpfs (default /dev/shm/tallyman-bench)
#   --root DIR         scratch directory on the root disk (default /var/tmp/tallyman-bench)
#   --runs N           rounds of the three commands (default 5)
#   other options: see bench/common.sh (--dir is where a build made here goes)
#
# Needs a few MiB of each disk: the list and its copies, the log and the
# empty files of the area.

set -euo pipefail
source "$(dirname "$0")/common.sh"

file_counts="0 1000 10000"
cases="upper lower"
disks="tmpfs root"
requests=10000
disk_requests=1000
list_lines=1000
tmpfs_root=/dev/shm/tallyman-bench
disk_root=/var/tmp/tallyman-bench
warmup=1
own_options=(--files file_counts --case cases --disk disks --requests requests
             --disk-requests disk_requests --tmpfs tmpfs_root --root disk_root)
parse_args "$@"
runs=${runs:-5}
if [ "$smoke" -eq 1 ]; then
  file_counts="0 100"; requests=100; disk_requests=20; warmup=0; runs=1
fi

need_packages hyperfine strace gcc time
build_tallyman

min_rewrite="$scratch_root/min_rewrite"
gcc -O2 -o "$min_rewrite" "$BENCH_DIR/min_rewrite.c"

# The scratch directory of each disk, checked to be where it is said to be.
disk_dir() {
  local dir
  case "$1" in
    tmpfs) dir=$tmpfs_root ;;
    root) dir=$disk_root ;;
    *) echo "unknown disk: $1 (tmpfs or root)" >&2; exit 64 ;;
  esac
  mkdir -p "$dir"
  if [ "$1" = tmpfs ] && [ "$(stat -f -c %T "$dir")" != tmpfs ]; then
    echo "$dir is not on a tmpfs; choose another with --tmpfs" >&2
    exit 73
  fi
  if [ "$1" = root ] && [ "$(stat -c %d "$dir")" != "$(stat -c %d /)" ]; then
    echo "$dir is not on the root file system; choose another with --root" >&2
    exit 73
  fi
  echo "$dir"
}

cleanup_dirs=()
clean_up_rows() {
  if [ "$keep" -eq 1 ]; then
    echo "data kept in ${cleanup_dirs[*]}"
  else
    rm -rf "${cleanup_dirs[@]}" ${built_here:+"$built_here"} "$min_rewrite"
    rmdir "$scratch_root" "$tmpfs_root" "$disk_root" 2>/dev/null || true
  fi
}
trap clean_up_rows EXIT

rows=()
verdicts=()

# judge LINE FIGURE TARGET WHAT: prints LINE with MET or MISSED, and notes the
# verdict on WHAT for the summary.
judge() {
  local v
  v=$(stats verdict "$2" "$3")
  verdicts+=("$v  $4: $2 (target at most $3)")
  echo "$1 (target at most $3): $v"
}

measure_row() {
  local disk=$1 case=$2 files=$3
  local base n work dirs list temporary list_dir lower=()
  base=$(disk_dir "$disk")
  n=$([ "$disk" = tmpfs ] && echo "$requests" || echo "$disk_requests")
  work="$base/rewrite_many-$case-$files"
  cleanup_dirs+=("$work")
  rm -rf "$work"
  if [ "$case" = upper ]; then
    dirs=FILES/MANY list=FILES.BBS temporary='FILES.$$$'
  else
    dirs=files/many list=files.bbs temporary='files.$$$' lower=(--lower)
  fi
  list_dir="$work/drive_c/$dirs"
  mkdir -p "$list_dir"
  local name="$disk, $case case, $files files beside the list"
  echo
  echo "== $name: $n requests against a $list_lines-line list"
  echo "file system: $(findmnt -n -o FSTYPE,OPTIONS --target "$work" 2>/dev/null | head -n 1 ||
    stat -f -c %T "$work")"
  python3 "$BENCH_DIR/make_data.py" many "$work/pristine.bbs" "$work/FD.LOG" --lines "$list_lines" \
    --requests "$n" --dir 'C:\FILES\MANY' --files "$files" --area "$list_dir" "${lower[@]}"
  export TALLYMAN_DRIVE_C="$work/drive_c"
  local restore="cp $work/pristine.bbs $list_dir/$list && rm -f '$list_dir/$temporary' && sync $list_dir/$list $list_dir"

  # Check once that every request was counted: the counts of the list,
  # summed, rise by the number of requests.
  bash -c "$restore"
  "$tallyman_bin" "$work/FD.LOG" >/dev/null
  python3 "$BENCH_DIR/make_data.py" check-many "$work/pristine.bbs" "$list_dir/$list" --requests "$n"

  echo "timing tallyman, the full loop and the bare loop ($runs rounds after $warmup warm-up runs)"
  local commands=() json="$work/times.json"
  for ((round = 0; round < runs; round++)); do
    commands+=(-n tallyman "$tallyman_bin $work/FD.LOG"
               -n "full loop" "$min_rewrite $list_dir $n $list full"
               -n "bare loop" "$min_rewrite $list_dir $n $list bare")
  done
  hyperfine -N --warmup "$warmup" --runs 1 --export-json "$json" --style basic \
    --prepare "bash -c \"$restore\"" "${commands[@]}" | grep -E '^(Benchmark|  Time)' || true

  echo "counting the system calls under strace"
  bash -c "$restore"
  strace -f -c -w -o "$work/strace.txt" "$tallyman_bin" "$work/FD.LOG" >/dev/null
  # Those of the start and the end alone, from a run on an empty log, are
  # not the requests'.
  : >"$work/EMPTY.LOG"
  strace -f -c -o "$work/strace-empty.txt" "$tallyman_bin" "$work/EMPTY.LOG" >/dev/null
  # The summary's last line is "total", the calls in its fourth column; a
  # call's line has its seconds in column 2 and its name last.
  local calls fsync_seconds
  calls=$(($(awk '$NF == "total" { print $4 }' "$work/strace.txt") -
           $(awk '$NF == "total" { print $4 }' "$work/strace-empty.txt")))
  fsync_seconds=$(awk '$NF == "fsync" || $NF == "fdatasync" { s += $2 } END { print s + 0 }' \
    "$work/strace.txt")

  bash -c "$restore"
  local rss
  rss=$(peak_rss_kib "$tallyman_bin" "$work/FD.LOG")

  local t_median full_median bare_median over_min over_median bare_min bare_over
  read -r t_median _ _ < <(stats pooled "$json" tallyman)
  read -r full_median _ _ < <(stats pooled "$json" "full loop")
  read -r bare_median _ _ < <(stats pooled "$json" "bare loop")
  read -r over_min over_median < <(stats apart-pooled "$json" tallyman "full loop" "$n")
  read -r bare_min bare_over < <(stats apart-pooled "$json" tallyman "bare loop" "$n")
  local per_call per_fsync target=""
  per_call=$(python3 -c "print('%.1f' % ($calls / $n))")
  per_fsync=$(stats per "$fsync_seconds" "$n")
  if [ "$disk" = tmpfs ]; then
    [ "$files" = 10000 ] && target=$([ "$case" = upper ] && echo 20 || echo 40)
    [ "$files" = 0 ] && [ "$case" = upper ] && target=12
  fi

  echo "per request, median: tallyman $(stats per "$t_median" "$n") us, full loop $(stats per "$full_median" "$n") us, bare loop $(stats per "$bare_median" "$n") us"
  local line="above the full loop: median $over_median us"
  if [ -n "$target" ]; then
    judge "$line" "$over_median" "$target" "$name, us above the full loop"
  else
    echo "$line (for information)"
  fi
  echo "  fastest runs $over_min us above the full loop; median $bare_over us above the bare loop"
  line="system calls a request: $per_call"
  if [ "$case" = upper ]; then
    judge "$line" "$per_call" 16 "$name, system calls a request"
  else
    echo "$line (for information)"
  fi
  echo "  in fsync $per_fsync us a request (wall time under strace)"
  judge "peak memory: $(stats mib "$rss") MiB" "$(stats mib "$rss")" 4 "$name, peak memory in MiB"
  rows+=("$(printf '%-6s %-6s %6s %7s %9s %9s %9s %8s %7s %8s %6s' "$disk" "$case" "$files" "$n" \
    "$(stats per "$t_median" "$n")" "$(stats per "$full_median" "$n")" \
    "$(stats per "$bare_median" "$n")" "$over_median" "${target:--}" "$per_call" \
    "$(stats mib "$rss")")")
  [ "$keep" -eq 1 ] || rm -rf "$work"
}

for disk in $disks; do
  for case in $cases; do
    for files in $file_counts; do
      measure_row "$disk" "$case" "$files"
    done
  done
done

echo
echo "== many requests summary (us a request; above = tallyman - full loop, median)"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
printf '%-6s %-6s %6s %7s %9s %9s %9s %8s %7s %8s %6s\n' disk names files requests tallyman \
  "full" "bare" above target calls MiB
printf '%s\n' "${rows[@]}"
echo
printf '%s\n' "${verdicts[@]}"
missed=$(printf '%s\n' "${verdicts[@]}" | grep -c '^MISSED' || true)
echo "many requests: $((${#verdicts[@]} - missed)) of ${#verdicts[@]} targets MET"
