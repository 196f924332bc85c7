#!/usr/bin/env bash
# tallyman-binkd's speed and memory: reading a large binkd log with no file
# request in it, timed against `wc -l` on the same file in the same hyperfine
# run, warm cache; and one run counting one download, against one run of
# tallyman counting one request.
#
# Two logs of the same size, each read from a first run's empty state:
#   sessions  what a busy node writes: sessions of two processes at a time,
#             interleaved, each with its handshake, mail sent and received
#             and its end (every line belongs to an open session)
#   others    lines of a process that has no session open (a manager's), the
#             one line repeated
# The two commands take turns within the one hyperfine run, a few runs of
# each a round, and the times of each are pooled over the rounds, so that a
# shared machine's changing load falls on both alike.
#
# Targets: tallyman-binkd's time at most 2 times that of `wc -l` on each log
# (the ratio of the medians decides); peak resident memory under 8 MiB (GNU
# time's "Maximum resident set size"). The time per MiB of each is shown,
# and, for information, the time of a run on an empty log (the start, the
# state written and flushed) and of one count against one of tallyman's.
# The last line says MET when every target was met, else MISSED.
#
# Usage: bench/binkd.sh [--dir DIR] [--bin PATH] [--runs N] [--mib N] [--keep] [--smoke]
#   --bin PATH   tallyman, with tallyman-binkd beside it
#   --mib N      the size of each log in MiB (default 256)
#   other options: see bench/common.sh
#
# Needs about twice --mib of disk in the scratch directory.
set -euo pipefail
source "$(dirname "$0")/common.sh"
mib=256
warmup=2
own_options=(--mib mib)
parse_args "$@"
runs=${runs:-20}
rounds=5
if [ "$smoke" -eq 1 ]; then
  mib=4; warmup=0; runs=2; rounds=1
fi
per_round=$(( (runs + rounds - 1) / rounds ))
need_packages hyperfine time
build_targets="tallyman tallyman-binkd"
build_tallyman
binkd_bin="$(dirname "$tallyman_bin")/tallyman-binkd"
[ -x "$binkd_bin" ] || { echo "no tallyman-binkd beside $tallyman_bin" >&2; exit 66; }
work="$scratch_root/binkd"
rm -rf "$work"
check_space $((2 * mib + 16)) "the two logs"
clean_up_at_exit "$work"
mkdir -p "$work/areas/DOS" "$work/board/FILES"
export TALLYMAN_DEFAULTS=/nonexistent TALLYMAN_DRIVE_C="$work/board"

echo "generating the logs"
python3 - "$work" "$mib" <<'EOF'
import random, sys
work, mib = sys.argv[1], int(sys.argv[2])
size = mib << 20
random.seed(1)

def session(pid):
    at = " 25 Dec 19:%02d:%02d [%d] " % (random.randrange(60), random.randrange(60), pid)
    node = "2:5020/%d@fidonet" % (pid % 50)
    return ["", "+" + at + "incoming session with 127.0.0.1",
            "-" + at + "SYS Lab node B", "-" + at + "ZYZ Sysop B", "-" + at + "LOC lab, 127.0.0.1",
            "-" + at + "NDL 115200,TCP,BINKP", "-" + at + "VER binkd/1.1a-115/Linux binkp/1.1",
            "+" + at + "addr: " + node, "+" + at + "Remote supports GZ mode",
            "+" + at + "Remote has 365b of mail and 0b of files for us",
            "+" + at + "pwd protected session (MD5)",
            "+" + at + "sending /srv/ftn/outb/139c0002.out as 7f205a68.pkt (365)",
            "-" + at + "receiving b6017025.pkt (365 byte(s), off 0)",
            "+" + at + "b6017025.pkt -> /srv/ftn/inb/b6017025.pkt",
            "+" + at + "rcvd: b6017025.pkt (365, 365.00 CPS, " + node + ")",
            "+" + at + "sent: /srv/ftn/outb/139c0002.out (365, 365.00 CPS, " + node + ")",
            "+" + at + "done (from " + node + ", OK, S/R: 1/1 (365/365 bytes))",
            " " + at + "session closed, quitting...",
            "  25 Dec 19:18:03 [1000] rc(%d)=0" % pid]

with open(work + "/sessions.log", "w") as out:
    written, pid = 0, 20000
    while written < size:
        a, b = session(pid), session(pid + 1)
        pid += 2
        lines = []
        while a or b:
            lines.append((a if a and (not b or random.random() < 0.5) else b).pop(0))
        text = "\n".join(lines) + "\n"
        out.write(text)
        written += len(text)

line = "+ 25 Dec 19:18:03 [27708] sent: /srv/ftn/outb/139c0002.out (365, 365.00 CPS, 2:5020/2@fidonet)\n"
with open(work + "/others.log", "w") as out:
    out.write(line * (size // len(line)))
EOF
: >"$work/empty.log"
printf 'PKZ204G.EXE  [1] PKZIP\n' >"$work/areas/DOS/FILES.BBS"
printf 'PKZ204G.EXE  [1] PKZIP\r\n' >"$work/board/FILES/FILES.BBS"
{
  printf '+ 25 Dec 19:18:03 [9] incoming session with 127.0.0.1\n'
  printf "  25 Dec 19:18:03 [9] parse_response: add file \`%s' to queue\n" "$work/areas/DOS/PKZ204G.EXE"
  printf '+ 25 Dec 19:18:03 [9] sent: %s (1, 1.00 CPS, 2:5020/2@fidonet)\n' "$work/areas/DOS/PKZ204G.EXE"
  printf '+ 25 Dec 19:18:03 [9] done (from 2:5020/2@fidonet, OK)\n'
} >"$work/one.log"
printf '* 19 Dec 22:15:02  Sent C:\\FILES\\PKZ204G.EXE\r\n' >"$work/board/FD.LOG"

run_binkd() {  # log
  "$binkd_bin" --areas "$work/areas" --state "$work/state" "$@"
}

# A run that stopped early would look fast: each must read its whole log,
# count nothing and leave its state at the log's end.
for name in sessions others; do
  rm -f "$work/state"
  out=$(run_binkd "$work/$name.log") || { echo "tallyman-binkd failed on $name.log" >&2; exit 1; }
  offset=$(awk '$1 == "place" { print $2 }' "$work/state")
  if [ "$out" != "0 counted, 0 owed, 0 not counted" ] || [ "$offset" != "$(stat -c %s "$work/$name.log")" ]; then
    echo "tallyman-binkd did not read the whole of $name.log: \"$out\", stopped at byte $offset" >&2
    exit 1
  fi
done
rm -f "$work/state"
out=$(run_binkd "$work/one.log")
if ! grep -q '^1 counted' <<< "$out" ||
   ! grep -q '^PKZ204G.EXE  \[2\] PKZIP$' "$work/areas/DOS/FILES.BBS"; then
  echo "tallyman-binkd did not count the one download: $out" >&2
  exit 1
fi

all_met=1
summary=()
for name in sessions others; do
  log="$work/$name.log"
  bytes=$(stat -c %s "$log")
  lines=$(wc -l < "$log")
  echo "== the $name log: $bytes bytes, $lines lines"
  json="$work/$name.json"
  commands=()
  for ((round = 0; round < rounds; round++)); do
    commands+=(-n tallyman-binkd "$binkd_bin --areas $work/areas --state $work/state $log"
               -n "wc -l" "wc -l $log")
  done
  hyperfine -N --warmup "$warmup" --runs "$per_round" --prepare "rm -f $work/state" \
    --export-json "$json" --style basic "${commands[@]}" | grep -v '^ *$'
  rm -f "$work/state"
  rss=$(peak_rss_kib "$binkd_bin" --areas "$work/areas" --state "$work/state" "$log")
  rss_wc=$(peak_rss_kib wc -l "$log")
  report=$(echo "the $name log ($((bytes >> 20)) MiB, $lines lines):"
            stats against "$json" tallyman-binkd "wc -l" 2 "$bytes" "$lines" "$rss" "$rss_wc")
  echo "$report" | grep -v '^verdict'
  echo "$report" | grep -q '^verdict MET' || all_met=0
  summary+=("$(echo "$report" | grep -v '^verdict')")
done

echo "== a run on an empty log, and one count against one of tallyman's"
json="$work/count.json"
hyperfine -N --warmup 3 --runs $((per_round * rounds)) --export-json "$json" --style basic \
  -n empty --prepare "rm -f $work/state" "$binkd_bin --areas $work/areas --state $work/state $work/empty.log" \
  -n tallyman --prepare true "$tallyman_bin C:\\FD.LOG" \
  -n one --prepare "rm -f $work/state" "$binkd_bin --areas $work/areas --state $work/state $work/one.log" \
  | grep -v '^ *$'
read -r e_mean _ _ e_median < <(stats times "$json" 0)
read -r t_mean _ _ t_median < <(stats times "$json" 1)
read -r o_mean _ _ o_median < <(stats times "$json" 2)
summary+=("$(python3 -c "import sys; e, t, o = map(float, sys.argv[1:]); print('a run on an empty log: median %.1f ms (the start, the state written and flushed)\none count: median %.1f ms, %.2f times one request of tallyman (%.1f ms)' % (e * 1e3, o * 1e3, o / t, t * 1e3))" "$e_median" "$t_median" "$o_median")")

echo
echo "== tallyman-binkd summary"
[ "$smoke" -eq 1 ] && echo "(smoke run: tiny data, the figures mean nothing)"
printf '%s\n' "${summary[@]}"
if [ "$all_met" -eq 1 ]; then
  echo "tallyman-binkd: MET"
else
  echo "tallyman-binkd: MISSED"
fi
