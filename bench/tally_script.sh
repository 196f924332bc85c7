#!/usr/bin/env bash
# What counting each request exactly once costs the after-session script:
# examples/tally.sh counting a log of 2,000 requests over two lists (as a
# board's busy night may leave), timed in the same hyperfine run as one plain
# run of tallyman on the same log and lists. The script gives tallyman a few
# requests a run, never two for one list, and before each run writes its
# journal and flushes it; so the more lists the log spreads over, the fewer
# runs. Reported as the time per request of each, and the script's time per
# request above the plain run (target: at most 15 ms per request at the
# median, with two lists; the figure with --lists 20 is lower).
#
# Usage: bench/tally_script.sh [--dir DIR] [--bin PATH] [--runs N] [--requests N] [--lists N] [--keep] [--smoke]
#   --requests N   requests in the log (default 2000)
#   --lists N      file areas, each with its FILES.BBS of 100 lines, the
#                  requests spread over them at random (default 2)
#   --bin PATH     tallyman; tallyman-check must lie beside it
#   other options: see bench/common.sh
#
# Needs under 2 MiB of disk. Put --dir on the disk a board lives on: the
# script flushes its journal once a run, tallyman each list it rewrites.

set -euo pipefail
source "$(dirname "$0")/common.sh"

requests=2000
lists=2
warmup=1
own_options=(--requests requests --lists lists)
parse_args "$@"
runs=${runs:-5}
if [ "$smoke" -eq 1 ]; then
  requests=40; warmup=0; runs=2
fi

need_packages hyperfine
build_targets="tallyman tallyman-check"
build_tallyman
[ -x "$(dirname "$tallyman_bin")/tallyman-check" ] ||
  { echo "tallyman-check is not beside $tallyman_bin" >&2; exit 66; }

work="$scratch_root/tally_script"
rm -rf "$work"
check_space 2 "the lists and the log"
clean_up_at_exit "$work"
board="$work/board"
pristine="$work/pristine"
mkdir -p "$board/FD" "$pristine" "$work/state"

echo "generating $lists lists and a log of $requests requests"
awk -v lists="$lists" -v requests="$requests" -v pristine="$pristine" -v out="$work/FD.LOG" '
  BEGIN {
    srand(1)
    for (l = 1; l <= lists; l++) {
      file = pristine "/AREA" l ".BBS"
      for (f = 1; f <= 100; f++) printf "F%03d.ZIP      [%d] file %d of area %d\r\n", f, f, f, l > file
      close(file)
    }
    for (r = 1; r <= requests; r++)
      printf "* 14:03:12  Sent C:\\FILES\\AREA%d\\F%03d.ZIP\r\n", 1 + int(rand() * lists),
        1 + int(rand() * 100) > out
  }'
restore="rm -rf $board/FILES $board/FD && mkdir -p $board/FD"
for ((l = 1; l <= lists; l++)); do
  restore="$restore && mkdir -p $board/FILES/AREA$l && cp $pristine/AREA$l.BBS $board/FILES/AREA$l/FILES.BBS"
done
restore="$restore && cp $work/FD.LOG $board/FD/FD.LOG && sync"

export TALLY_BOARD="$board" TALLY_OUTPUT="$work/state/tallyman.log" TALLYMAN="$tallyman_bin"
export TALLYMAN_DEFAULTS=/dev/null TALLYMAN_DRIVE_C="$board"
script="$REPO_DIR/examples/tally.sh"

# Check once that both count every request, and count it the same: the lists
# of the script's run are those of the plain run.
bash -c "$restore"
sh "$script"
mkdir -p "$work/by_script"
for ((l = 1; l <= lists; l++)); do cp "$board/FILES/AREA$l/FILES.BBS" "$work/by_script/AREA$l.BBS"; done
bash -c "$restore"
"$tallyman_bin" "$board/FD/FD.LOG" >/dev/null
for ((l = 1; l <= lists; l++)); do
  cmp -s "$board/FILES/AREA$l/FILES.BBS" "$work/by_script/AREA$l.BBS" ||
    { echo "the script and tallyman counted area $l differently" >&2; exit 70; }
  cmp -s "$board/FILES/AREA$l/FILES.BBS" "$pristine/AREA$l.BBS" &&
    { echo "area $l was not counted" >&2; exit 70; }
done

# The two commands take turns, a run of each a round, and each one's times
# are pooled: on a shared machine the load changes from second to second.
echo "timing the script against one run of tallyman ($runs rounds after $warmup warm-up runs)"
commands=()
for ((round = 0; round < runs; round++)); do
  commands+=(-n tally.sh "sh $script" -n tallyman "$tallyman_bin $board/FD/FD.LOG")
done
hyperfine -N --warmup "$warmup" --runs 1 --export-json "$work/tally_script.json" --style basic \
  --prepare "bash -c '$restore'" "${commands[@]}" | grep -E '^(Benchmark|  Time)' || true

json="$work/tally_script.json"
read -r median mean minimum < <(stats pooled "$json" tally.sh)
read -r plain_median _ plain_min < <(stats pooled "$json" tallyman)
read -r over_min over_median < <(stats apart-pooled "$json" tally.sh tallyman "$requests")
over_ms=$(awk -v us="$over_median" 'BEGIN { printf "%.2f", us / 1000 }')

echo
echo "== after-session script summary"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
echo "log:       $requests requests over $lists lists of 100 lines"
echo "whole run: the script median $median s (min $minimum s), tallyman median $plain_median s (min $plain_min s)"
echo "per request, median: the script $(stats per "$median" "$requests") us, tallyman $(stats per "$plain_median" "$requests") us"
echo "the script's cost per request above the plain run: min $over_min us, median $over_median us (target at most 15 ms): $(stats verdict "$over_ms" 15)"
