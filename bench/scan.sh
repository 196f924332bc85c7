#!/usr/bin/env bash
# Log scan speed and memory: tallyman reading a large FrontDoor log, timed
# against `wc -l` on the same file in the same hyperfine run, warm cache; with
# a 16 MiB, a 256 MiB and a 1 GiB log.
#
# Each log mixes sessions of both log layouts with CR LF line ends: session
# headers, "+", ":", "#" and blank-marked lines, many "*" lines that are no
# request (connects, mail packets and bundles sent, BADREQ.TXT), and a few
# hundred requests for files under C:\FILES\AREAnn\. Drive C is an empty
# directory, so each request is echoed and its list probed, but no list
# exists and none is written.
#
# The two commands take turns within the one hyperfine run: it is given them
# in rounds, a few runs of each a round, and the times of each command are
# pooled over the rounds. On a shared machine the load changes from second to
# second, and a run of one command after all runs of the other would see
# another machine.
#
# Targets, at each size: tallyman's time at most 1.2 times that of `wc -l`
# (the ratio of the medians of the pooled runs decides, since a stray slow
# run moves a mean; the means and the fastest runs are shown too); peak
# resident memory at most 4 MiB (GNU time's "Maximum resident set size").
# Each figure is printed with MET or MISSED, and the last line says MET when
# every size met both.
#
# Usage: bench/scan.sh [--dir DIR] [--bin PATH] [--runs N] [--mib N] [--keep] [--smoke]
#   --mib "N ..."  the sizes of the logs in MiB (default "16 256 1024")
#   other options: see bench/common.sh
#
# Needs about 1 GiB of disk in the scratch directory (the largest log).

set -euo pipefail
source "$(dirname "$0")/common.sh"

sizes="16 256 1024"
requests=300
warmup=2
own_options=(--mib sizes)
parse_args "$@"
runs=${runs:-20}
rounds=5
if [ "$smoke" -eq 1 ]; then
  sizes=8; requests=10; warmup=0; runs=2; rounds=1
fi
per_round=$(( (runs + rounds - 1) / rounds ))

need_packages hyperfine time
build_tallyman

work="$scratch_root/scan"
rm -rf "$work"
largest=$(tr ' ' '\n' <<< "$sizes" | sort -n | tail -1)
check_space $((largest + 16)) "the largest log"
clean_up_at_exit "$work"
mkdir -p "$work/drive_c"
export TALLYMAN_DRIVE_C="$work/drive_c"

all_met=1
summary=()
for mib in $sizes; do
  log="$work/FD$mib.LOG"
  echo "== log of $mib MiB"
  echo "generating the log"
  # At least ten thousand lines a MiB; the generator's sessions give more.
  python3 "$BENCH_DIR/make_data.py" log "$log" --mib "$mib" --min-lines $((mib * 10000)) \
    --requests "$requests"
  lines=$(wc -l < "$log")
  bytes=$(stat -c %s "$log")

  # A run that stopped early (a log it took for invalid, a failure) would look
  # fast: check that this one reads the whole log and echoes every request.
  status=0
  "$tallyman_bin" "$log" >"$work/echo.txt" || status=$?
  echoed=$(grep -c '^FrontDoor 1\.99' "$work/echo.txt" || true)
  if [ "$status" -ne 0 ] || [ "$echoed" -ne "$requests" ]; then
    echo "tallyman did not scan the whole log: exit status $status, $echoed of $requests requests echoed" >&2
    exit 1
  fi
  if [ -n "$(ls -A "$work/drive_c")" ]; then
    echo "tallyman wrote into drive C, which should have stayed empty" >&2
    exit 1
  fi

  echo "timing tallyman against wc -l ($rounds rounds of $per_round runs each, after $warmup warm-up runs)"
  json="$work/scan$mib.json"
  commands=()
  for ((round = 0; round < rounds; round++)); do
    commands+=(-n tallyman "$tallyman_bin $log" -n "wc -l" "wc -l $log")
  done
  hyperfine -N --warmup "$warmup" --runs "$per_round" --export-json "$json" --style basic \
    "${commands[@]}" | grep -v '^ *$'


  echo "measuring peak memory"
  rss_tallyman=$(peak_rss_kib "$tallyman_bin" "$log")
  rss_wc=$(peak_rss_kib wc -l "$log")

  read -r t_median t_mean t_min < <(stats pooled "$json" tallyman)
  read -r w_median w_mean w_min < <(stats pooled "$json" "wc -l")
  report=$(python3 - "$mib" "$bytes" "$lines" "$t_median" "$t_mean" "$t_min" \
    "$w_median" "$w_mean" "$w_min" "$rss_tallyman" "$rss_wc" <<'EOF'
import sys
mib, size, lines = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
t_med, t_mean, t_min, w_med, w_mean, w_min = map(float, sys.argv[4:10])
rss, rss_wc = int(sys.argv[10]), int(sys.argv[11])
ratio = t_med / w_med
speed_met = ratio <= 1.2
memory_met = rss <= 4 * 1024
print("log of %d MiB: %d bytes, %d lines" % (mib, size, lines))
print("  tallyman: median %.3f s, mean %.3f s, fastest %.3f s (%.0f MiB/s, %.1f ns a line)"
      % (t_med, t_mean, t_min, size / 1048576 / t_med, t_med / lines * 1e9))
print("  wc -l:    median %.3f s, mean %.3f s, fastest %.3f s (%.0f MiB/s)"
      % (w_med, w_mean, w_min, size / 1048576 / w_med))
print("  ratio tallyman / wc -l: median %.2f, mean %.2f, fastest %.2f (target at most 1.2): %s"
      % (ratio, t_mean / w_mean, t_min / w_min, "MET" if speed_met else "MISSED"))
print("  peak memory: tallyman %.2f MiB, wc -l %.2f MiB (target at most 4 MiB): %s"
      % (rss / 1024, rss_wc / 1024, "MET" if memory_met else "MISSED"))
print("verdict", "MET" if speed_met and memory_met else "MISSED")
EOF
  )
  echo "$report" | grep -v '^verdict'
  echo "$report" | grep -q '^verdict MET' || all_met=0
  summary+=("$(echo "$report" | grep -v '^verdict')")
  rm -f "$log"
done

echo
echo "== log scan summary"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
printf '%s\n' "${summary[@]}"
if [ "$all_met" -eq 1 ]; then
  echo "log scan: MET at every size ($sizes MiB)"
else
  echo "log scan: MISSED at one size or more ($sizes MiB)"
fi
