#!/usr/bin/env bash
# Log scan speed and memory: tallyman reading a large FrontDoor log, timed
# against `wc -l` on the same file in the same hyperfine run, warm cache.
#
# The log (1 GiB and at least ten million lines by default) mixes sessions of
# both log layouts with CR LF line ends: session headers, "+", ":", "#" and
# blank-marked lines, many "*" lines that are no request (connects, mail
# packets and bundles sent, BADREQ.TXT), and a few hundred requests for files
# under C:\FILES\AREAnn\. Drive C is an empty directory, so each request is
# echoed and its list probed, but no list exists and none is written.
#
# Targets: tallyman's mean time at most 1.5 times that of `wc -l`; peak
# resident memory under 8 MiB (GNU time's "Maximum resident set size").
#
# Usage: bench/scan.sh [--dir DIR] [--bin PATH] [--runs N] [--mib N] [--keep] [--smoke]
#   --mib N   size of the log in MiB (default 1024)
#   other options: see bench/common.sh
#
# Needs about 1 GiB of disk in the scratch directory (the log alone).

set -euo pipefail
source "$(dirname "$0")/common.sh"

mib=1024
min_lines=10000000
requests=300
warmup=2
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --mib) mib="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
parse_common_args "${args[@]+"${args[@]}"}"
runs=${runs:-5}
if [ "$smoke" -eq 1 ]; then
  mib=8; min_lines=100000; requests=10; warmup=0; runs=2
fi

need_packages hyperfine time
build_tallyman

work="$scratch_root/scan"
rm -rf "$work"
check_space $((mib + 16)) "the log"
clean_up_at_exit "$work"
mkdir -p "$work/drive_c"
log="$work/FD.LOG"

echo "generating the log"
python3 "$BENCH_DIR/make_data.py" log "$log" --mib "$mib" --min-lines "$min_lines" --requests "$requests"
lines=$(wc -l < "$log")
bytes=$(stat -c %s "$log")

export TALLYMAN_DRIVE_C="$work/drive_c"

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

echo "timing tallyman against wc -l ($runs runs each after $warmup warm-up runs)"
hyperfine -N --warmup "$warmup" --runs "$runs" --export-json "$work/scan.json" \
  -n tallyman "$tallyman_bin $log" \
  -n "wc -l" "wc -l $log"

echo "measuring peak memory"
rss_tallyman=$(peak_rss_kib "$tallyman_bin" "$log")
rss_wc=$(peak_rss_kib wc -l "$log")

t_mean=$(hyperfine_mean "$work/scan.json" 0)
w_mean=$(hyperfine_mean "$work/scan.json" 1)
t_sd=$(hyperfine_stddev "$work/scan.json" 0)
w_sd=$(hyperfine_stddev "$work/scan.json" 1)
ratio=$(python3 -c "print('%.2f' % ($t_mean / $w_mean))")
rss_mib=$(python3 -c "print('%.2f' % ($rss_tallyman / 1024))")
rss_limit_kib=$((8 * 1024))

echo
echo "== log scan summary"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
python3 - "$bytes" "$lines" "$requests" "$t_mean" "$t_sd" "$w_mean" "$w_sd" <<'EOF'
import sys
size, lines, reqs = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
t, tsd, w, wsd = map(float, sys.argv[4:8])
print("log:       %.0f MiB, %d lines, %d requests" % (size / 1048576, lines, reqs))
print("tallyman:  %.3f s +- %.3f  (%.0f MiB/s, %.1f ns a line)" % (t, tsd, size / 1048576 / t, t / lines * 1e9))
print("wc -l:     %.3f s +- %.3f  (%.0f MiB/s)" % (w, wsd, size / 1048576 / w))
EOF
echo "ratio tallyman / wc -l: $ratio (target at most 1.5): $(verdict "$ratio" 1.5)"
echo "peak memory: tallyman $rss_mib MiB (${rss_tallyman} KiB), wc -l ${rss_wc} KiB (target under 8 MiB): $( [ "$rss_tallyman" -lt "$rss_limit_kib" ] && echo met || echo MISSED)"
