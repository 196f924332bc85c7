#!/usr/bin/env bash
# tallyman-binkd's speed, as ratios against reference commands in the same
# hyperfine run: reading a log of LOG_MIB MiB (16) with no request in it,
# against `wc -l` on it; and one run counting one download, against one run
# of tallyman counting one request. Usage: bench/binkd.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
mib=${LOG_MIB:-16}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/areas/DOS" "$work/board/FILES"
printf 'PKZ204G.EXE  [1] PKZIP\n' >"$work/areas/DOS/FILES.BBS"
printf 'PKZ204G.EXE  [1] PKZIP\r\n' >"$work/board/FILES/FILES.BBS"
line='+ 25 Dec 19:18:03 [27708] sent: /srv/ftn/outb/139c0002.out (365, 365.00 CPS, 2:5020/2@fidonet)'
{ yes "$line" || true; } | head -c $((mib << 20)) | sed '$d' >"$work/big.log"
session() {
  printf '+ 25 Dec 19:18:03 [9] incoming session with 127.0.0.1\n'
  printf "  25 Dec 19:18:03 [9] parse_response: add file \`%s' to queue\n" "$work/areas/DOS/PKZ204G.EXE"
  printf '+ 25 Dec 19:18:03 [9] sent: %s (1, 1.00 CPS, 2:5020/2@fidonet)\n' "$work/areas/DOS/PKZ204G.EXE"
  printf '+ 25 Dec 19:18:03 [9] done (from 2:5020/2@fidonet, OK)\n'
}
session >"$work/one.log"
printf '* 19 Dec 22:15:02  Sent C:\\FILES\\PKZ204G.EXE\r\n' >"$work/board/FD.LOG"
export TALLYMAN_DEFAULTS=/nonexistent TALLYMAN_DRIVE_C="$work/board"
bin=$(realpath "$build")
hyperfine -N --warmup 2 --runs 10 \
  --prepare "rm -f $work/state" "wc -l $work/big.log" \
  --prepare "rm -f $work/state" "$bin/tallyman-binkd --areas $work/areas --state $work/state $work/big.log"
hyperfine -N --warmup 3 --runs 30 \
  "$bin/tallyman C:\\FD.LOG" \
  --prepare "rm -f $work/state" "$bin/tallyman-binkd --areas $work/areas --state $work/state $work/one.log"
