#!/bin/sh
# tally.sh: counts the requests of a FrontDoor board's logs with tallyman,
# each log once, after a mail session or from cron.
#
#   tally.sh [-b BOARD] [-l LOGDIR] [-o OUTPUT]
#
# Every log of LOGDIR whose name matches FD*.LOG (FD.LOG, or FD1.LOG, FD2.LOG
# ... of a board with several lines) is moved aside to its .TLY name, counted
# by one run of tallyman, appended to its .HIS file and removed, one log after
# the other. A log is never counted twice: once moved aside, the mailer's next
# session writes a new log. When a run fails, its .TLY file stays for the
# operator, and every later start refuses until it is gone: recover the lists
# as the manual page says (FILES.$$$ AND RECOVERY), count the requests the
# failed run did not, then append the .TLY file to the .HIS file and remove it.
#
# Settings: an option, else its environment variable, else the default.
#   -b  TALLY_BOARD   the board's directory, drive C:       /srv/bbs
#   -l  TALLY_LOGS    the directory of the mailer's logs     BOARD/FD
#   -o  TALLY_OUTPUT  the file every run's output goes to    /var/log/tallyman.log for
#                     root, else ${XDG_STATE_HOME:-$HOME/.local/state}/tallyman.log
#       TALLY_NAMES   the names of the logs, a shell pattern  FD*.LOG
#       TALLYMAN      the program                             tallyman
#       TALLYMAN_DRIVE_C and the other drives: as tallyman reads them; drive C
#                     is BOARD unless TALLYMAN_DRIVE_C is set.
#
# Exit status: 0 when every log was counted (or there was none), 1 when the
# script refused to start (nothing was moved), else the status of the failed
# tallyman run.
set -u

me=tally.sh
refuse() {
  echo "$me: $*" >&2
  exit 1
}

board=${TALLY_BOARD:-/srv/bbs}
logs=${TALLY_LOGS:-}
output=${TALLY_OUTPUT:-}
while getopts b:l:o:h option; do
  case $option in
    b) board=$OPTARG ;;
    l) logs=$OPTARG ;;
    o) output=$OPTARG ;;
    *) echo "usage: $me [-b BOARD] [-l LOGDIR] [-o OUTPUT]" >&2; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || refuse "no arguments beyond the options; usage: $me [-b BOARD] [-l LOGDIR] [-o OUTPUT]"
logs=${logs:-$board/FD}
names=${TALLY_NAMES:-FD*.LOG}
tallyman=${TALLYMAN:-tallyman}
if [ -z "$output" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    output=/var/log/tallyman.log
  else
    output=${XDG_STATE_HOME:-${HOME:-/nonexistent}/.local/state}/tallyman.log
  fi
fi
: "${TALLYMAN_DRIVE_C:=$board}"
export TALLYMAN_DRIVE_C

# Everything a run needs is checked before the first log is moved.
[ -d "$board" ] || refuse "the board directory $board is not there (set TALLY_BOARD or -b)"
[ -d "$logs" ] || refuse "the log directory $logs is not there (set TALLY_LOGS or -l)"
[ -w "$logs" ] && [ -x "$logs" ] || refuse "cannot move the logs in $logs aside: no write permission there"
command -v "$tallyman" >/dev/null 2>&1 || refuse "the program $tallyman is not found (set TALLYMAN)"
mkdir -p "$(dirname "$output")" 2>/dev/null
# The output file, held open for appending, is also the lock that keeps a
# second start of this script waiting until the first is done.
(: >>"$output") 2>/dev/null || refuse "cannot append to $output (set TALLY_OUTPUT or -o)"
exec 9>>"$output"
if command -v flock >/dev/null 2>&1; then
  flock 9 || refuse "cannot lock $output"
fi
cd "$logs" || refuse "cannot enter $logs"

# A .TLY file is a log whose run failed: nothing more until the operator recovered.
for left in ${names%.*}.TLY; do
  [ -e "$left" ] || continue
  refuse "$logs/$left was left by a failed run (its output is in $output): recover the lists" \
    "as man tallyman says under FILES.\$\$\$ AND RECOVERY, count the requests the run did not," \
    "then append $left to ${left%.TLY}.HIS and remove it"
done

for log in $names; do
  [ -f "$log" ] || continue
  base=${log%.*}
  for file in "$base.TLY" "$base.HIS"; do
    case $file in *[!A-Za-z0-9._~-]*) refuse "cannot give tallyman the name $file: only letters, digits and ._~- work" ;; esac
  done
  (: >>"$base.HIS") 2>/dev/null || refuse "cannot append to $logs/$base.HIS"
  mv "$log" "$base.TLY" || refuse "cannot move $logs/$log aside"
  echo "== $(date '+%Y-%m-%d %H:%M:%S') $logs/$log" >&9
  "$tallyman" "$base.TLY" </dev/null >&9
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "$me: tallyman ended with status $status on $logs/$log, kept as $base.TLY;" \
      "its output is in $output" >&2
    exit "$status"
  fi
  cat "$base.TLY" >>"$base.HIS" && rm "$base.TLY" ||
    { echo "$me: $logs/$base.TLY was counted but could not go to $base.HIS" >&2; exit 1; }
done
exit 0
