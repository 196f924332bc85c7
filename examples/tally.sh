#!/bin/sh
# tally.sh: counts the requests of a FrontDoor board's logs with tallyman,
# each request exactly once, after a mail session or from cron.
#
#   tally.sh [-b BOARD] [-l LOGDIR] [-o OUTPUT]
#   tally.sh -h | --help
#
# Every log of LOGDIR whose name matches FD*.LOG in any case (FD.LOG, fd.log,
# or FD1.LOG, FD2.LOG ... of a board with several lines) is moved aside to its
# .TLY name, counted, and appended to its .HIS file, one log after the other.
# A log that a process still holds open for writing is left for the next
# start (root sees every process; another user only its own).
#
# Each request is counted exactly once, whatever stops the script. It gives
# tallyman the log's requests a few at a time (never two for one list in one
# run), and before each run it writes down in the log's journal, and flushes
# to disk, which requests the run takes and the inode of each one's list. A
# rewrite puts a new file under the list's name, so after a kill or a power
# cut the next start tells from each list whether its request was counted (a
# new inode) or not (the same one), and goes on from there. A stop (SIGTERM,
# SIGHUP, SIGINT: systemctl stop, a shutdown, Ctrl-C) lets the run at work
# finish, then ends the script with a line on standard error, by that signal.
#
# The files beside a log FD.LOG (in the case of its extension):
#   FD.TLY  moved aside, not yet counted to its end; the next start counts
#           it before the next FD.LOG
#   FD.JNL  the journal of FD.TLY: how far its counting went
#   FD.CTD  counted, but not yet appended to FD.HIS; the next start appends it
#   FD.HIS  the history: every log counted, in order
#   FD.HSZ  the size of FD.HIS before FD.CTD was appended to it, kept until
#           FD.CTD is gone, so that the log goes to its history once
#   FD.UNR  log text tallyman would not read as it stands, kept uncounted
#           (below)
#   FD.MND  the lines of requests that will not count until the sysop mends
#           their cause (below)
# While it works, LOGDIR holds TALLY.WRK, its work directory, and is locked
# (flock): a second start waits for the first, whatever output file it has.
# Anyone who may read LOGDIR may lock it, so the wait is told after 2 seconds
# (with the holder) and given up after 60, with status 2: the logs stay for
# the next start.
# Keep no file area in LOGDIR itself: a rewrite there would wait for the lock.
#
# Before a log is counted, tallyman-check looks at it. Every request that
# will not count because a drive has no variable, a directory or a list is
# not there, or a link leads out of a drive is named on standard error. The
# log is counted all the same, but their lines are set apart at the end of
# FD.MND, once, one line says how many of which log will not count, and the
# script ends with status 1. Once the cause is mended, mv -n FD.MND FD.TLY
# (while no FD.TLY is there) and the next start counts exactly them. When
# the check says tallyman's run would stop (a read-only list, a FILES.$$$
# left over, a directory locked by another program), nothing of the log is
# counted: the reason is named, the log stays FD.TLY, and the script ends
# with status 2. Text tallyman would not read is set aside as FD.UNR, and the
# script says how to count it: the text after a Ctrl-Z, a log of LF line ends
# (all one line to tallyman), and the lines from a marked line of neither log
# layout (or one longer than 32,767 characters) on.
# When a run fails all the same (the disk fills up), FD.TLY and FD.JNL stay,
# and the message holds tallyman's own line from standard error (it comes
# through a pipe: a full disk loses none of it) and names a FILES.$$$ left:
# recover the list as man tallyman says under FILES.$$$ AND RECOVERY, and the
# next start tells from the list whether that request was counted and counts
# the rest. Never edit FD.TLY while FD.JNL is beside it.
#
# Settings: an option, else its environment variable, else its line in the
# settings file, else the default.
#   -b  TALLY_BOARD   the board's directory, drive C:       /srv/bbs
#   -l  TALLY_LOGS    the directory of the mailer's logs     BOARD/FD (in any case)
#   -o  TALLY_OUTPUT  the file every run's output goes to    /var/log/tallyman.log for
#                     root, else ${XDG_STATE_HOME:-$HOME/.local/state}/tallyman.log
#       TALLY_NAMES   the names of the logs, a shell pattern  FD*.LOG (in any case)
#       TALLYMAN      the program                             tallyman
#       TALLYMAN_DRIVE_A ... TALLYMAN_DRIVE_Z: the drives, as tallyman reads
#                     them, all passed on; drive C is BOARD unless set.
#       TALLYMAN_DEFAULTS  the settings file                   /etc/default/tallyman
# The settings file is optional (/dev/null for none). It is read as
# tallyman-binkd reads it, never run: lines NAME=value, NAME="value" or
# NAME='value' with the names above (blanks around them dropped, an
# "export " before NAME passed over, and a " #" comment after a value
# without quotes), blank lines and lines that begin
# with #. Lines for tallyman-binkd (TALLYMAN_BINKD_...) are its own and
# passed over. Relative paths are taken from the directory the script starts
# in. tallyman-check is taken from beside tallyman, else from PATH.
#
# Run as root, the script reaches LOGDIR one name at a time and follows no
# link but root's own on the way (a link of a board user refuses), locks it,
# looks for the processes that write a log, then does all its work as the
# owner of LOGDIR (with setpriv): the moves, the appends, the counts, and an
# OUTPUT that is not in a directory of root's own. An OUTPUT root opens, and
# root's standard error, are never handed to the owner's processes: they
# write to pipes, and root appends what comes through the one and passes the
# other's lines on, shown safely. Where
# LOGDIR is root's, it works as root only when no one else may write in
# LOGDIR or above it, and refuses otherwise; it takes a settings file only
# when no one but root may write it. It never follows a link for a log, .TLY,
# .JNL, .CTD, .HIS, .UNR or .MND file, and refuses one that is not a regular
# file.
#
# Exit status: 0 when every log was counted (or there was none, or it is
# still being written, or text after a Ctrl-Z or of LF line ends was set
# aside); 1 when the script refused to start (nothing was moved), or a log's
# lines from a marked line of neither layout on were set aside, or requests
# that will not count for a reason the sysop did not choose were set apart
# (the log was counted), or a counted
# log could not go to its history, or the output of a run was lost (its
# counts were made); 2 when a log stays uncounted for a cause to remove
# first: tallyman's run would stop on it, a FILES.$$$ waits for its
# recovery, its journal cannot be written or read, or LOGDIR stayed locked
# for 60 seconds (nothing was moved); else the status of the
# failed tallyman run. Ended by a stop, it ends by that signal (143 for
# SIGTERM).
set -u

me=tally.sh
nl='
'
soh=$(printf '\001')
# The most requests one run of tallyman takes: a stop waits for that many.
chunk_cap=64
# The work directory, in the log directory.
work=TALLY.WRK
stop_signal=

usage() {
  echo "usage: $me [-b BOARD] [-l LOGDIR] [-o OUTPUT]"
  echo "       $me -h | --help"
  echo "Counts each request of each FD*.LOG of LOGDIR exactly once with tallyman: the log is"
  echo "moved aside as .TLY, counted a few requests at a time with a journal (.JNL) of how"
  echo "far it went, and appended to .HIS; text tallyman would not read goes to .UNR, and the"
  echo "lines of requests that will not count until their cause is mended go to .MND."
  echo "Settings: an option, else the environment, else the settings file:"
  echo "  -b  TALLY_BOARD    the board's directory, drive C:     /srv/bbs"
  echo "  -l  TALLY_LOGS     the directory of the mailer's logs   BOARD/FD, in any case"
  echo "  -o  TALLY_OUTPUT   the file every run's output goes to  /var/log/tallyman.log"
  echo "                     for root, else \$XDG_STATE_HOME or ~/.local/state/tallyman.log"
  echo "      TALLY_NAMES    the names of the logs                FD*.LOG, in any case"
  echo "      TALLYMAN       the program                          tallyman"
  echo "      TALLYMAN_DRIVE_A ... TALLYMAN_DRIVE_Z  the drives, all passed on; C is BOARD"
  echo "      TALLYMAN_DEFAULTS  the settings file                /etc/default/tallyman"
  echo "See the script's header, or /usr/share/doc/tallyman/README.md."
}

# An awk function for the programs below: the \xNN of tallyman-check's text
# (run in the C locale) taken back to their bytes, with the table `digit` of
# the hexadecimal digits' values.
awk_decoded='
    function decoded(s,   out, at, h) {
      out = ""
      while ((at = index(s, "\\x")) > 0) {
        h = substr(s, at + 2, 2)
        if (h ~ /^[0-9A-F][0-9A-F]$/) {
          out = out substr(s, 1, at - 1) sprintf("%c", digit[substr(h, 1, 1)] * 16 + digit[substr(h, 2, 1)])
          s = substr(s, at + 4)
        } else {
          out = out substr(s, 1, at + 1)
          s = substr(s, at + 2)
        }
      }
      return out s
    }'

# Standard input as one line: control characters and bytes that are not
# UTF-8 text (every byte from 128 on, outside a UTF-8 locale) as \xNN. With
# `decode` 1, the \xNN of tallyman-check's text (run in the C locale) are
# first taken back to their bytes, so that they show as the script's own.
escaped() {
  LC_ALL=C awk -v utf8="$utf8" -v decode="${1-0}" '
    BEGIN { RS = "\n"; for (i = 1; i < 256; i++) code[sprintf("%c", i)] = i
            for (i = 0; i < 16; i++) digit[substr("0123456789ABCDEF", i + 1, 1)] = i }
    '"$awk_decoded"'
    {
      if (NR > 1) printf "\\x0A"
      line = decode ? decoded($0) : $0
      n = length(line); out = ""
      for (i = 1; i <= n; i++) {
        ch = substr(line, i, 1); c = code[ch]
        if (c >= 32 && c < 127) { out = out ch; continue }
        # A UTF-8 sequence is kept whole: its lead byte tells its length and
        # the range of the byte after it; every other byte is 80 to BF.
        k = 0
        if (utf8 && c >= 194 && c <= 244) {
          need = c <= 223 ? 1 : c <= 239 ? 2 : 3
          lo = c == 224 ? 160 : c == 240 ? 144 : 128
          hi = c == 237 ? 159 : c == 244 ? 143 : 191
          k = i + need <= n ? need + 1 : 0
          for (m = 1; k && m <= need; m++) {
            d = code[substr(line, i + m, 1)]
            if (d < lo || d > hi) k = 0
            lo = 128; hi = 191
          }
        }
        # U+0080 to U+009F are controls too: a terminal takes U+009B for ESC [.
        if (k && c == 194 && code[substr(line, i + 1, 1)] < 160) k = 0
        if (k) { out = out substr(line, i, k); i += k - 1 }
        else out = out sprintf("\\x%02X", c)
      }
      printf "%s", out
    }
    END { printf "\n" }'
}

# A line on standard error, shown safely; say_check for one that carries
# tallyman-check's text.
say() { printf '%s: %s' "$me" "$*" | escaped >&2; }
say_check() { printf '%s: %s' "$me" "$*" | escaped 1 >&2; }

# A refusal ends the script with status 1; one that a stop request brought
# about (a command it ran was ended by the signal) is the stop's.
refuse() {
  [ -z "$stop_signal" ] || stopped "nothing more was moved or counted; the next start goes on"
  say "$@"
  exit 1
}

utf8=0
case $(locale charmap 2>/dev/null) in UTF-8 | utf8) utf8=1 ;; esac

# Runs a command with the stop signals ignored, so that a stop sent to the
# whole process group lets it finish: the script stops between such steps.
immune() { (trap '' TERM HUP INT; "$@"); }

# The work directory goes when the script ends.
cleanup() {
  [ -z "${cleanup_work-}" ] || rm -rf "$cleanup_work" 2>/dev/null
  cleanup_work=
}

# Ends the script after a stop request, by the signal it was asked to stop
# with, once `what` is said.
stopped() {
  say "stopped by SIG$stop_signal: $*"
  cleanup
  trap - EXIT "$stop_signal"
  kill -s "$stop_signal" "$$"
  exit 1
}

absolute() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$start_dir/$1" ;;
  esac
}

# The text without the blanks and tabs around it.
trimmed() {
  t_text=${1#"${1%%[![:blank:]]*}"}
  printf '%s' "${t_text%"${t_text##*[![:blank:]]}"}"
}

# The names the settings file may set.
setting_name() {
  case $1 in
    TALLY_BOARD | TALLY_LOGS | TALLY_OUTPUT | TALLY_NAMES | TALLYMAN) return 0 ;;
    TALLYMAN_DRIVE_[A-Z]) return 0 ;;
  esac
  return 1
}

# Reads the settings file: each NAME=value sets NAME unless the environment
# has it already. The file is parsed, never run by the shell. /dev/null is
# an empty one.
read_settings() {
  s_file=$1
  [ "$s_file" != /dev/null ] || return 0
  [ -e "$s_file" ] || return 0
  [ -f "$s_file" ] && [ -r "$s_file" ] || refuse "cannot read the settings file $s_file"
  if [ "$(id -u)" -eq 0 ]; then
    s_owner_mode=$(stat -L -c '%u %a' "$s_file") || refuse "cannot look at the settings file $s_file"
    [ "${s_owner_mode% *}" -eq 0 ] && [ $((0${s_owner_mode#* } & 022)) -eq 0 ] ||
      refuse "the settings file $s_file is not root's alone (owner and mode $s_owner_mode):" \
        "a run as root takes no settings that others may write"
  fi
  s_number=0
  while IFS= read -r s_line || [ -n "$s_line" ]; do
    s_number=$((s_number + 1))
    s_line=$(trimmed "$s_line")
    case $s_line in '' | '#'*) continue ;; esac
    # A line written for a shell, "export NAME=value", sets NAME as well.
    case $s_line in export[[:blank:]]*) s_line=$(trimmed "${s_line#export}") ;; esac
    case $s_line in
      *=*) ;;
      *) say "line $s_number of $s_file is not NAME=value: passed over"; continue ;;
    esac
    s_name=$(trimmed "${s_line%%=*}")
    s_value=$(trimmed "${s_line#*=}")
    case $s_name in
      TALLYMAN_BINKD_*) continue ;;
      *[!A-Z0-9_]* | '') say "line $s_number of $s_file is not NAME=value: passed over"; continue ;;
    esac
    if ! setting_name "$s_name"; then
      say "line $s_number of $s_file: $s_name is no setting of $me: passed over"
      continue
    fi
    # A value in quotes is taken as it is; else a comment may follow it.
    case $s_value in
      \"*\" | \'*\') s_value=${s_value#?}; s_value=${s_value%?} ;;
      *" #"*) s_value=$(trimmed "${s_value%%" #"*}") ;;
    esac
    # The name is one of the settings above: eval only names it.
    eval "s_is_set=\${$s_name+set}"
    if [ -z "$s_is_set" ]; then
      eval "$s_name=\$s_value"
      eval "export $s_name"
    fi
  done <"$s_file"
}

# True when `dir` and every directory above it are root's and no one else
# may write there: a directory above may be one where others create entries
# but only their owner removes them (sticky, as /tmp). A link on the way must
# be root's; what it leads to is looked at on the physical path.
roots_own() {
  r_dir=$1
  r_sticky_ok=0
  while :; do
    r_owner_mode=$(stat -c '%u %a %F' "$r_dir" 2>/dev/null) || return 1
    r_owner=${r_owner_mode%% *}
    r_mode=${r_owner_mode#* }
    r_type=${r_mode#* }
    r_mode=0${r_mode%% *}
    [ "$r_owner" -eq 0 ] || return 1
    if [ "$r_type" != "symbolic link" ] && [ $((r_mode & 022)) -ne 0 ]; then
      [ "$r_sticky_ok" -eq 1 ] && [ $((r_mode & 01000)) -ne 0 ] || return 1
    fi
    [ "$r_dir" = / ] && return 0
    r_dir=$(dirname "$r_dir")
    r_sticky_ok=1
  done
}

# The nearest directory at or above `path` that is there, physical.
existing_dir() {
  e_dir=$1
  until [ -d "$e_dir" ]; do e_dir=$(dirname "$e_dir"); done
  (cd "$e_dir" 2>/dev/null && pwd -P)
}

# Opens the output file for appending on descriptor 9.
open_output() {
  mkdir -p "$(dirname "$output")" 2>/dev/null
  (: >>"$output") 2>/dev/null || refuse "cannot append to $output (set TALLY_OUTPUT or -o)"
  exec 9>>"$output"
}

# The log directory of a board: its FD, found without regard to case (FD
# itself first, else the first such name in byte order).
default_logs() {
  if [ -d "$1/FD" ]; then
    printf '%s\n' "$1/FD"
    return
  fi
  d_name=$(find "$1" -mindepth 1 -maxdepth 1 -iname FD \( -type d -o -xtype d \) -printf '%f\n' \
    2>/dev/null | LC_ALL=C sort | head -n 1)
  printf '%s\n' "$1/${d_name:-FD}"
}

# The process of another start of the script that holds the log directory
# open on descriptor 8, as every start holds it while it works; empty when
# this user sees none.
other_start() {
  o_pattern=$(printf '%s\n' "$logs" | sed 's/[][*?\\]/\\&/g')
  find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -name 8 -lname "$o_pattern" -printf '%h\n' \
    2>/dev/null | while read -r o_fds; do
      o_pid=${o_fds%/fd}
      o_pid=${o_pid##*/}
      [ "$o_pid" != "$$" ] || continue
      case $(tr '\0' ' ' <"/proc/$o_pid/cmdline" 2>/dev/null) in
        *"$me"*) printf '%s\n' "$o_pid"; break ;;
      esac
    done
}

# Who holds the lock of the log directory, its inode `inode`: another start
# of the script, or the process /proc/locks names, in words. (Run with
# descriptor 8 closed, so that no process of this start is taken for
# another.)
lock_holder() {
  l_start=$(other_start)
  if [ -n "$l_start" ]; then
    printf 'another start of %s (process %s)' "$me" "$l_start"
    return
  fi
  l_inode=$1
  l_pid=$(awk -v inode=":$l_inode" '$2 == "FLOCK" && substr($6, length($6) - length(inode) + 1) == inode {
      print $5; exit }' /proc/locks 2>/dev/null)
  if [ -n "$l_inode" ] && [ -n "$l_pid" ]; then
    printf 'process %s' "$l_pid"
  else
    printf 'another program'
  fi
}

# The longest wait for the lock of the log directory, and when it is told.
lock_notice=2
lock_limit=60

# Locks the log directory, opened as `dir` (the directory itself, or "." in
# it: never anything but a directory), on descriptor 8, so that two starts
# never work on one log at once. A second start waits for the first; anyone
# who may read the directory may lock it, so the wait is told after
# lock_notice seconds and given up after lock_limit: the logs stay for the
# next start.
lock_logs() {
  (: <"$1") 2>/dev/null || refuse "cannot open the log directory $logs to lock it"
  exec 8<"$1"
  flock -n 8 2>/dev/null && return 0
  flock -w "$lock_notice" 8 2>/dev/null && return 0
  [ -z "$stop_signal" ] || stopped "it waited for the lock: nothing was moved or counted"
  l_inode=$(stat -L -c %i /dev/fd/8 2>/dev/null)
  l_holder=$(lock_holder "$l_inode" 8<&-)
  case $l_holder in
    "another start of $me"*)
      say "$l_holder is at work on the logs in $logs: this one waits until it ends, up to" \
        "$lock_limit seconds" ;;
    *) say "the log directory $logs is locked by $l_holder: this one waits up to $lock_limit seconds" ;;
  esac
  flock -w "$((lock_limit - lock_notice))" 8 2>/dev/null
  l_status=$?
  [ -z "$stop_signal" ] || stopped "it waited for the lock: nothing was moved or counted"
  [ "$l_status" -ne 0 ] || return 0
  [ "$l_status" -eq 1 ] || refuse "cannot lock the log directory $logs"
  l_holder=$(lock_holder "$l_inode" 8<&-)
  say "the log directory $logs is still locked by $l_holder after $lock_limit seconds:" \
    "nothing was moved or counted; the next start counts its logs"
  exit 2
}

# Enters the directory `path` as root, one component at a time, so that no
# link but root's own is followed on the way: a link of any other user
# refuses, and root's link is followed by the path it holds. A directory
# that turns into a link between the look and the entry is caught: the
# directory entered must lie in the one before it.
enter_as_root() {
  n_rest=$1 n_links=0
  cd / || refuse "cannot enter /"
  while [ -n "$n_rest" ]; do
    case $n_rest in
      /*) cd / || refuse "cannot enter /"; n_rest=${n_rest#/}; continue ;;
    esac
    n_part=${n_rest%%/*}
    case $n_rest in */*) n_rest=${n_rest#*/} ;; *) n_rest= ;; esac
    case $n_part in
      '' | .) continue ;;
      ..) cd -P .. || refuse "cannot enter the log directory $1"; continue ;;
    esac
    n_here=$(pwd -P)
    if [ -L "./$n_part" ]; then
      n_link=$(stat -c '%u %i' -- "./$n_part") && n_text=$(readlink -- "./$n_part") &&
        [ "$(stat -c '%u %i' -- "./$n_part")" = "$n_link" ] ||
        refuse "cannot look at the link ${n_here%/}/$n_part on the way to the log directory $1"
      [ "${n_link% *}" -eq 0 ] ||
        refuse "${n_here%/}/$n_part, on the way to the log directory $1, is a symbolic link of" \
          "uid ${n_link% *}: a run as root follows no link but root's own; nothing was moved"
      n_links=$((n_links + 1))
      [ "$n_links" -le 40 ] || refuse "too many links on the way to the log directory $1"
      n_rest=$n_text/$n_rest
      continue
    fi
    n_id=$(stat -c %d:%i .) && cd -P -- "./$n_part" 2>/dev/null ||
      refuse "the log directory $1 is not there, or cannot be entered (set TALLY_LOGS or -l)"
    [ "$(stat -c %d:%i ..)" = "$n_id" ] ||
      refuse "the way to the log directory $1 changed while it was followed: nothing was moved"
  done
}

case ${1-} in
  --help) usage; exit 0 ;;
esac

start_dir=$(pwd -P) || refuse "cannot tell the directory it starts in"
board=${TALLY_BOARD-}
logs=${TALLY_LOGS-}
output=${TALLY_OUTPUT-}
board_given=${TALLY_BOARD+set}
logs_given=${TALLY_LOGS+set}
output_given=${TALLY_OUTPUT+set}
# The shell's own messages are left out (a leading colon): the script's are shown safely.
while getopts :b:l:o:h option; do
  case $option in
    b) board=$OPTARG; board_given=set ;;
    l) logs=$OPTARG; logs_given=set ;;
    o) output=$OPTARG; output_given=set ;;
    h) usage; exit 0 ;;
    :) say "the option -$OPTARG needs a value"; usage >&2; exit 1 ;;
    *) say "no option -$OPTARG"; usage >&2; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || refuse "no arguments beyond the options; usage: $me [-b BOARD] [-l LOGDIR] [-o OUTPUT]"

# A stop request is noted, and the script stops at the next step where
# nothing is half done.
trap 'stop_signal=${stop_signal:-TERM}' TERM
trap 'stop_signal=${stop_signal:-HUP}' HUP
trap 'stop_signal=${stop_signal:-INT}' INT
trap cleanup EXIT

# The settings file, unless root read it already for this run.
if [ "${TALLY_AS_OWNER-}" = "" ]; then
  read_settings "${TALLYMAN_DEFAULTS:-/etc/default/tallyman}"
  [ -n "$board_given" ] || board=${TALLY_BOARD-}
  [ -n "$logs_given" ] || logs=${TALLY_LOGS-}
  [ -n "$output_given" ] || output=${TALLY_OUTPUT-}
fi

board=$(absolute "${board:-/srv/bbs}")
if [ -n "$logs" ]; then
  logs=$(absolute "$logs")
else
  logs=$(default_logs "$board")
fi
names=${TALLY_NAMES:-FD*.LOG}
case $names in
  *.*) ;;
  *) refuse "the names of the logs, $names, have no extension (set TALLY_NAMES as FD*.LOG)" ;;
esac
tallyman=${TALLYMAN:-tallyman}
case $tallyman in */*) tallyman=$(absolute "$tallyman") ;; esac
if [ -z "$output" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    output=/var/log/tallyman.log
  else
    output=${XDG_STATE_HOME:-${HOME:-/nonexistent}/.local/state}/tallyman.log
  fi
fi
output=$(absolute "$output")

# Every drive is passed on to tallyman, as an absolute path.
: "${TALLYMAN_DRIVE_C:=$board}"
drives=
for drive in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do
  eval "value=\${TALLYMAN_DRIVE_$drive-}"
  eval "is_set=\${TALLYMAN_DRIVE_$drive+set}"
  [ -n "$is_set" ] || continue
  [ -z "$value" ] || value=$(absolute "$value")
  eval "TALLYMAN_DRIVE_$drive=\$value"
  export "TALLYMAN_DRIVE_$drive"
  [ -z "$value" ] || drives=$drives$value$nl
done
export TALLY_BOARD="$board" TALLY_LOGS="$logs" TALLY_OUTPUT="$output" TALLY_NAMES="$names"
export TALLYMAN="$tallyman"

[ -d "$board" ] || refuse "the board directory $board is not there (set TALLY_BOARD or -b)"
[ -d "$logs" ] || refuse "the log directory $logs is not there (set TALLY_LOGS or -l)"
logs_as_given=$logs
if [ "$(id -u)" -eq 0 ] && [ -z "${TALLY_AS_OWNER-}" ]; then
  # Root stays in the log directory it reached until it has locked it.
  enter_as_root "$logs"
  logs=$(pwd -P) || refuse "cannot enter the log directory $logs"
else
  logs=$(cd "$logs" 2>/dev/null && pwd -P) || refuse "cannot enter the log directory $logs"
fi
command -v flock >/dev/null 2>&1 ||
  refuse "flock (util-linux) is not found: it keeps two starts from counting one log at once"

# The entries of `dir` whose names match `pattern` in any case, in byte
# order; names with a line end in them are none of the script's.
matching() {
  find "$1" -mindepth 1 -maxdepth 1 -iname "$2" ! -name "*$nl*" -printf '%f\n' 2>/dev/null |
    LC_ALL=C sort
}

# The processes that hold the file `path` open for writing, by the
# descriptors under /proc this user may see: those of its own processes, or
# all as root.
writers_of() {
  o_pattern=$(printf '%s\n' "$1" | sed 's/[][*?\\]/\\&/g')
  find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$o_pattern" -printf '%h %f\n' 2>/dev/null |
    while read -r o_fds o_fd; do
      o_flags=$(sed -n 's/^flags:[[:space:]]*//p' "${o_fds%/fd}/fdinfo/$o_fd" 2>/dev/null)
      # The access mode, the flags' lowest two bits: write only (1) or read and write (2).
      case $o_flags in *[123567]) o_pid=${o_fds%/fd}; printf '%s\n' "${o_pid##*/}" ;; esac
    done | LC_ALL=C sort -u | tr '\n' ' ' | sed 's/ $//'
}

# Appends what comes through standard input to the output file on
# descriptor 9; when a write fails, the rest is read and dropped, and it
# says so once.
relay_output() {
  r_why=$(cat 2>&1 >&9) && return 0
  cat >/dev/null
  say "the output of the run as the owner of $logs could not all be appended to $output" \
    "(${r_why##*: }); the counts were made"
  return 1
}

# Passes each line that comes through standard input on to standard error,
# shown safely, as the script's own lines are.
relay_errors() {
  while IFS= read -r e_line || [ -n "$e_line" ]; do
    printf '%s\n' "$e_line" | escaped >&2
  done
}

# The script again as the owner of the log directory, its output file open
# (`open`, on descriptor 9) or for it to open (`closed`).
owner_script() {
  TALLY_AS_OWNER=$1 TALLY_WRITERS=$writers setpriv --reuid="$owner" --regid="$group" \
    "$groups" -- /bin/sh "$script"
}

# Runs the script again as the owner of the log directory, with root's
# standard error, and root's output file when it opened one, kept on root's
# side: the owner's shell writes them to pipes, and root passes on what comes
# through, its standard error shown safely and its output appended, so that
# no process of the board user holds either (one who may trace it could
# write anything there), and the user can at most add lines to the file,
# never cut or rewrite it. Ends with the owner's status, or by the signal
# that ended the owner's shell.
as_owner() {
  exec 3>&1 5>&2
  # The shells between root and the owner's wait for it through a stop: a
  # signal they catch is the default again to the owner's shell, which stops
  # at its next step and tells how far it went.
  p_result=$(
    trap : TERM HUP INT
    {
      {
        trap : TERM HUP INT
        if [ "$output_open" = open ]; then
          {
            trap : TERM HUP INT
            owner_script open 9>&1 1>&3 2>&6 3>&- 4>&- 5>&- 6>&-
            echo "owner $?" >&4
          } | (trap '' TERM HUP INT; relay_output 3>&- 4>&- 6>&-)
          echo "relay $?" >&4
        else
          owner_script closed 1>&3 2>&6 3>&- 4>&- 5>&- 6>&-
          echo "owner $?" >&4
          echo "relay 0" >&4
        fi
      } 6>&1 | (trap '' TERM HUP INT; relay_errors 1>&5 2>&5 3>&- 4>&- 5>&-)
    } 4>&1
  )
  exec 3>&- 5>&-
  p_owner=${p_result#*owner }
  p_owner=${p_owner%%[!0-9]*}
  p_relay=${p_result#*relay }
  p_relay=${p_relay%%[!0-9]*}
  [ -n "$p_owner" ] || refuse "cannot take the rights of the owner of $logs (uid $owner)"
  if [ "$p_owner" -gt 128 ] && p_signal=$(kill -l "$p_owner" 2>/dev/null); then
    trap - "$p_signal"
    kill -s "$p_signal" "$$"
  fi
  [ "$p_owner" -ne 0 ] || [ "${p_relay:-1}" -eq 0 ] || exit 1
  exit "$p_owner"
}

# Root works only as the owner of the log directory, or in a directory that
# only root may change.
if [ "$(id -u)" -eq 0 ]; then
  owner=$(stat -c %u .) || refuse "cannot look at the log directory $logs"
  output_dir=$(existing_dir "$(dirname "$output")")
  output_open=closed
  if [ -n "$output_dir" ] && roots_own "$output_dir"; then
    open_output
    output_open=open
  fi
  if [ "$owner" -ne 0 ]; then
    command -v setpriv >/dev/null 2>&1 ||
      refuse "setpriv (util-linux) is not found: it takes the rights of the owner of $logs"
    if entry=$(getent passwd "$owner"); then
      group=$(printf '%s\n' "$entry" | cut -d: -f4)
      groups=--init-groups
    else
      group=$(stat -c %g .)
      groups=--clear-groups
    fi
    # Only root sees the processes of every user: it looks for the writers
    # of the logs, under the lock, and hands on what it found.
    lock_logs .
    writers=
    while IFS= read -r name; do
      [ -n "$name" ] || continue
      found=$(writers_of "$logs/$name")
      [ -z "$found" ] || writers=$writers$name" "$found$nl
    done <<EOF
$(matching . "$names")
EOF
    [ -z "$stop_signal" ] || stopped "nothing was moved or counted"
    script=$(absolute "$0")
    cd / || refuse "cannot leave $logs"
    trap - EXIT
    as_owner
  fi
  # The path as given too: a link on it was put there by whoever may write there.
  roots_own "$logs" && roots_own "$logs_as_given" ||
    refuse "$logs is root's, but others may write in it or in a directory above it:" \
      "a run as root there is not safe; give it to the board's user (chown) or take the" \
      "write permission of others away"
  [ "$output_open" = open ] ||
    refuse "a run as root writes its output only in a directory that no one but root may" \
      "change, and ${output_dir:-the directory of $output} is not one: anyone who may write" \
      "there could put a link under the name $output and have root append to the file it" \
      "leads to. Name a file in a directory of root's own, such as the default" \
      "/var/log/tallyman.log (-o or TALLY_OUTPUT)"
  TALLY_AS_OWNER=open
  TALLY_WRITERS=
  lock_logs .
elif [ -n "${TALLY_AS_OWNER-}" ]; then
  # Root took the lock and handed it on, with the writers it found.
  : "${TALLY_WRITERS=}"
  flock -n 8 2>/dev/null || refuse "the lock of the log directory $logs was not handed on"
else
  TALLY_WRITERS=
  lock_logs "$logs/."
fi

if [ "${TALLY_AS_OWNER-}" = open ]; then
  : >&9 || refuse "the output file $output is not open"
else
  open_output
fi
[ -z "$stop_signal" ] || stopped "nothing was moved or counted"

# Everything a run needs is checked before the first log is moved.
[ -w "$logs" ] && [ -x "$logs" ] || refuse "cannot move the logs in $logs aside: no write permission there"
tallyman=$(command -v "$tallyman") || refuse "the program $TALLYMAN is not found (set TALLYMAN)"
check=$(dirname "$tallyman")/tallyman-check
[ -x "$check" ] || check=$(command -v tallyman-check) ||
  refuse "tallyman-check is not found beside $tallyman or on PATH: $me needs it to count" \
    "each request once"
cd "$logs" || refuse "cannot enter $logs"
# The directory entered is the one locked, whatever took its name since.
[ "$(stat -c %d:%i .)" = "$(stat -L -c %d:%i /dev/fd/8 2>/dev/null)" ] ||
  refuse "the log directory $logs was replaced since it was locked: nothing was moved"

# The name `base` + `.ext` in the case of the log's extension: lower case for
# a log such as fd.log.
named() {
  case $2 in
    *[a-z]*) printf '%s.%s\n' "$1" "$(printf '%s' "$3" | tr 'A-Z' 'a-z')" ;;
    *) printf '%s.%s\n' "$1" "$3" ;;
  esac
}

# A file of the script: there and a regular file, not a link (0); not there
# (1); anything else refuses.
plain_file() {
  if [ -L "$1" ]; then
    refuse "$logs/$1 is a symbolic link, which $me never follows; $2"
  elif [ -f "$1" ]; then
    return 0
  elif [ -e "$1" ]; then
    refuse "$logs/$1 is not a regular file; $2"
  fi
  return 1
}

# The log bases: each log that matches, and each .TLY, .CTD, .JNL and .HSZ left by
# an earlier start.
pattern_base=${names%.*}
pattern_ext=${names##*.}
# A base is kept with the extension of its log: for a file left alone, that
# of the pattern in the case of the file's own.
left_over=$(for kind in TLY CTD JNL HSZ; do matching . "$pattern_base.$kind"; done)
bases=
while IFS= read -r name; do
  [ -n "$name" ] || continue
  case $name in
    *[!A-Za-z0-9._~-]*)
      say "$logs/$name is passed over: tallyman takes only letters, digits and ._~- in a log's name"
      continue ;;
  esac
  base=${name%.*}
  ext=${name##*.}
  case $nl$left_over$nl in
    *"$nl$name$nl"*)
      case $ext in
        *[a-z]*) ext=$(printf '%s' "$pattern_ext" | tr 'A-Z' 'a-z') ;;
        *) ext=$(printf '%s' "$pattern_ext" | tr 'a-z' 'A-Z') ;;
      esac ;;
  esac
  case $nl$bases in *"$nl$base $ext$nl"*) continue ;; esac
  bases=$bases$base" "$ext$nl
done <<EOF
$(matching . "$names")
$left_over
EOF

# Before anything moves: every file of every log is a regular file or not there.
printf '%s' "$bases" | while read -r base ext; do
  for kind in LOG TLY JNL CTD HIS HSZ UNR MND; do
    file=$(named "$base" "$ext" "$kind")
    [ "$kind" != LOG ] || file=$base.$ext
    plain_file "$file" "nothing was moved" || :
  done
done || exit 1

# The work directory: the piece of a log each run of tallyman and of
# tallyman-check is given, and what they answer. One left by a start that
# was killed is the script's own.
rm -rf "$work" 2>/dev/null
mkdir -m 700 "$work" 2>/dev/null || refuse "cannot make the work directory $logs/$work"
cleanup_work=$logs/$work

# The sign-on box, which every run of tallyman writes first: the output file
# gets it once for each log.
: >"$work/EMPTY.LOG"
box=$(trap '' TERM HUP INT; "$tallyman" "$work/EMPTY.LOG" </dev/null 2>/dev/null 8<&- 9>&-; printf x)
box=${box%x}

# Lines of the log `file` before its line `number`, in bytes, by tallyman's
# reading rules: a CR ends a line and takes a LF right after it along (NULs
# between are no characters); a CR right after a LF of the line ends none.
# Empty when the log has no such line.
offset_of_line() {
  LC_ALL=C awk -v want="$2" -v size="$(wc -c <"$1")" '
    BEGIN { RS = "\r"; nul = sprintf("%c", 0); line = 1; at = 0; ended = 0
            if (want == 1) { print 0; exit } }
    {
      n = length($0); from = 1
      if (ended) {
        # The line before ended at the CR before this record.
        i = 1; while (i <= n && substr($0, i, 1) == nul) i++
        start = at
        if (i <= n && substr($0, i, 1) == "\n") { from = i + 1; start = at + i }
        if (line == want) { print start; exit }
        ended = 0
      }
      if (at + n >= size) exit
      j = n; while (j >= from && substr($0, j, 1) == nul) j--
      if (!(j >= from && substr($0, j, 1) == "\n")) { line++; ended = 1 }
      at += n + 1
    }
  ' "$1"
}

# Appends the counted log `ctd` to `his`, flushes it and removes `ctd`; when
# the append fails, `his` is cut back to what it held. The size `his` had
# before is kept in `mark`, flushed, until `ctd` is gone: a start killed
# after the append but before the removal leaves its successor that size to
# cut `his` back to, so the log goes to its history once. (Each function's
# variables begin with a letter of its own: sh has no local ones.)
append_history() {
  a_ctd=$1 a_his=$2 a_mark=$3
  a_size=
  if plain_file "$a_mark" "$a_ctd (counted) stays for the next start"; then
    a_size=$(cat "$a_mark") || a_size=
    case $a_size in
      '' | *[!0-9]*) a_size= ;; # cut short before it was written: no append began
    esac
  fi
  if [ -n "$a_size" ]; then
    a_now=$(stat -c %s "$a_his") || a_now=
    if [ -n "$a_now" ] && [ "$a_now" -gt "$a_size" ]; then
      truncate -s "$a_size" "$a_his" ||
        { say "$logs/$a_his could not be cut back to its $a_size bytes; $a_ctd (counted) stays"; return 1; }
    fi
  else
    rm -f "$a_mark"
    a_size=$(stat -c %s "$a_his") || a_size=
    [ -n "$a_size" ] && (set -C; printf '%s\n' "$a_size" >"$a_mark") 2>/dev/null &&
      sync "$a_mark" . ||
      { say "cannot note the size of $logs/$a_his in $a_mark; $a_ctd (counted) stays for the next start"; return 1; }
  fi
  if cat "$a_ctd" >>"$a_his" && sync "$a_his"; then
    rm -f "$a_ctd" && { rm -f "$a_mark"; return 0; }
    say "$logs/$a_ctd (counted) is in $a_his, but cannot be removed: remove it and $a_mark by hand"
    return 1
  fi
  truncate -s "$a_size" "$a_his" ||
    say "$logs/$a_his could not be cut back to its $a_size bytes: its end holds part of $a_ctd"
  say "$logs/$a_ctd (counted) could not go to $a_his; it stays, and the next start appends it"
  return 1
}

to_history() {
  h_ctd=$1 h_his=$2 h_mark=$3
  if ! plain_file "$h_his" "$h_ctd (counted) stays for the next start"; then
    (set -C; : >"$h_his") 2>/dev/null ||
      { say "cannot create $logs/$h_his; $h_ctd (counted) stays for the next start"; return 1; }
  fi
  immune append_history "$h_ctd" "$h_his" "$h_mark"
}

# The host path, from %b text.
unescaped() {
  u_text=$(printf '%bx' "$1")
  printf '%s' "${u_text%x}"
}

# The processes that write the log `name`: root's answer when root looked,
# and those this user sees.
log_writers() {
  w_found=
  while read -r w_name w_pids; do
    [ "$w_name" != "$1" ] || w_found=$w_pids
  done <<EOF
$TALLY_WRITERS
EOF
  [ -n "$w_found" ] || w_found=$(writers_of "$logs/$1")
  printf '%s' "$w_found"
}

# Writes text to the output file; when it cannot, the counts go on and the
# script says once, with the system's reason, that the output was lost.
write_output() {
  printf '%s' "$1" >&9 2>/dev/null && return 0
  w_why=$(printf '%s' "$1" | cat 2>&1 >&9) && return 0
  [ -n "$c_lost" ] || c_lost=${w_why##*: }
  return 1
}

# The part of the uncounted log c_tly from its line c_start on goes to
# tallyman-check, and its answer to the plan: PLAN.REQ, each request to
# count (its log line, the key of its list or "-" for none, its line as %b
# text), and PLAN.INFO (the lists, the warnings, the text set aside, the stop).
check_part() {
  c_base=0
  c_part=$c_tly
  if [ "$c_start" -gt 1 ]; then
    c_base=$(offset_of_line "$c_tly" "$c_start") || return 1
    [ -n "$c_base" ] || c_base=$(wc -c <"$c_tly") || return 1
    immune tail -c +"$((c_base + 1))" "$c_tly" >"$work/REST.LOG" || return 1
    c_part=$work/REST.LOG
  fi
  (
    trap '' TERM HUP INT
    LC_ALL=C exec "$check" --tsv "$c_part" </dev/null >"$work/CHECK.TSV" 2>"$work/CHECK.ERR" 8<&- 9>&-
  )
  immune env TALLY_PLAN_DRIVES="$drives" TALLY_PLAN_WHAT="$c_what" LC_ALL=C awk \
    -v tsv="$work/CHECK.TSV" -v info="$work/PLAN.INFO" -v base="$((c_start - 1))" \
    -v size="$(wc -c <"$c_part")" '
    # Text as printf %b takes it: the bytes that are not printable, the
    # blank and the backslash as \0NNN.
    function esc(s,   out, i, n, k) {
      out = ""; n = length(s)
      for (i = 1; i <= n; i++) {
        k = code[substr(s, i, 1)]
        out = out (k > 32 && k < 127 && k != 92 ? substr(s, i, 1) : sprintf("\\0%03o", k))
      }
      return out
    }
    # tallyman-check shows a byte that is not printable as \xNN (C locale).
    function shown(s,   out, i, n, k) {
      out = ""; n = length(s)
      for (i = 1; i <= n; i++) {
        k = code[substr(s, i, 1)]
        out = out (k >= 32 && k < 127 ? substr(s, i, 1) : sprintf("\\x%02X", k))
      }
      return out
    }
    '"$awk_decoded"'
    # A host path as the check shows it, back in its bytes: a drive directory
    # at its front is taken as it is (it may hold a backslash), the names of
    # the drive after it (which cannot) are decoded.
    function host(h,   i, best, s) {
      best = 0
      for (i = 1; i <= ndrives; i++) {
        s = drive_shown[i]
        if (length(s) > length(drive_shown[best]) && substr(h, 1, length(s)) == s &&
            (length(h) == length(s) || substr(h, length(s) + 1, 1) == "/")) best = i
      }
      return best ? drive[best] decoded(substr(h, length(drive_shown[best]) + 1)) : decoded(h)
    }
    function emit(l, t) {
      if (!(l in wanted) || (stop_line && l >= stop_line) || lf_whole) return
      # A line ends in CR LF, but one that ends in a line feed of its own,
      # at the end of the log, ends so.
      print l + base, key[l], esc(t) (substr(t, length(t), 1) == "\n" ? "" : "\\0015\\0012")
    }
    BEGIN {
      for (i = 1; i < 256; i++) code[sprintf("%c", i)] = i
      for (i = 0; i < 16; i++) digit[substr("0123456789ABCDEF", i + 1, 1)] = i
      nul = sprintf("%c", 0)
      what = ENVIRON["TALLY_PLAN_WHAT"]
      ndrives = split(ENVIRON["TALLY_PLAN_DRIVES"], drive, "\n")
      drive_shown[0] = ""
      for (i = 1; i <= ndrives; i++) drive_shown[i] = shown(drive[i])
      while ((getline row < tsv) > 0) {
        split(row, f, "\t")
        if (f[1] == "summary") { summary = 1; continue }
        if (f[1] !~ /^[0-9]+$/) continue
        l = f[1] + 0
        if (f[3] == "stop") {
          if (!stop_line) { stop_line = l; stop_why = f[4] }
          continue
        }
        if (f[3] == "passed") {
          if (f[4] ~ /^a Ctrl-Z in log line /) ctrl_z = l
          else if (f[4] ~ /^the log.s lines end in a line feed alone/) lf_whole = 1
          continue
        }
        if (f[3] != "count" && f[3] != "no-count") continue
        if (!(l in wanted)) { wanted[l] = 1; key[l] = "-" }
        # Where the list is there, its host path is the row`s: the run
        # rewrites it, found or not, and its inode tells whether it did.
        n = split(f[5], part, "/")
        if (key[l] == "-" && toupper(part[n]) == "FILES.BBS" &&
            f[4] !~ /^(drive |no directory |no FILES\.BBS|the link |the path names no file)/) {
          raw = host(f[5])
          if (!(raw in key_of)) { key_of[raw] = ++lists; print "L", lists, esc(raw) > info }
          key[l] = key_of[raw]
        }
        if (f[3] == "no-count" && !lf_whole && f[4] ~ /^(drive |no directory |no FILES\.BBS|the link )/)
          print "W line " (l + base) " of " what ": " f[2] " will not count: " f[4] > info
      }
      RS = "\r"; line = 1; text = ""; taken = 0; at = 0; start[1] = 0
    }
    {
      raw = $0; n = length(raw); last = at + n >= size
      if ((z = index(raw, "\032")) > 0) { z_at = at + z - 1; raw = substr(raw, 1, z - 1); last = 1 }
      # A LF right after the CR that ended a line goes with that line end.
      if (taken) {
        i = 1; while (i <= length(raw) && substr(raw, i, 1) == nul) i++
        if (substr(raw, i, 1) == "\n") { raw = substr(raw, i + 1); start[line] = at + i }
        taken = 0
      }
      gsub(nul, "", raw)
      text = text raw
      if (last) { if (text != "") emit(line, text); exit }
      at += n + 1
      # A CR right after a LF of the line is a character of it.
      if (substr(text, length(text), 1) == "\n") { text = text "\r"; next }
      emit(line, text)
      line++; text = ""; taken = 1; start[line] = at
    }
    END {
      if (lf_whole) print "F 0 0" > info
      else if (stop_line) print "S", start[stop_line] + 0, stop_line + base, stop_why > info
      else if (ctrl_z && z_at != "") print "Z", z_at, ctrl_z + base > info
      if (summary) print "E" > info
    }' "$c_part" >"$work/PLAN.REQ" || return 1
  :
}

# Sets the text of c_tly from byte `keep` on aside, uncounted, at the end of
# c_unr (what it held is `size` bytes): after the journal says so, so that a
# start that was stopped in the middle does it again from the same place.
set_aside() {
  a_keep=$1 a_tail=$2 a_size=$3
  a_added=$(($(wc -c <"$c_tly") - a_tail))
  (
    trap '' TERM HUP INT
    if ! [ -e "$c_unr" ]; then
      (set -C; : >"$c_unr") 2>/dev/null || exit 1
    fi
    truncate -s "$a_size" "$c_unr" && tail -c +"$((a_tail + 1))" "$c_tly" >>"$c_unr" &&
      sync "$c_unr" && truncate -s "$a_keep" "$c_tly" && sync "$c_tly"
  ) || { say "cannot set the unread text of $logs/$c_tly aside in $c_unr: nothing more was done"
         return 1; }
  a_also=
  [ "$a_size" -eq 0 ] || a_also=" (after the $a_size bytes it held)"
  a_mend="and rename it $c_tly when no $c_tly is there (mv -n $c_unr $c_tly in $logs): the next start counts it"
  case $4 in
    F) say "$logs/$c_what has lines that end in a line feed alone, not CR LF: tallyman would" \
         "read it as one line and count nothing. It is kept uncounted as $c_unr$a_also. To" \
         "count it, give its lines CR LF ends (sed -i 's/\$/\\r/' $c_unr) $a_mend" ;;
    Z) say "line $5 of $logs/$c_what holds a Ctrl-Z, where tallyman stops reading: the" \
         "$a_added bytes after it are kept uncounted as $c_unr$a_also. A Ctrl-Z ends a DOS" \
         "text, and what follows may be old text counted before: when its lines are" \
         "requests not counted yet, $a_mend" ;;
    *) say_check "line $5 of $logs/$c_what: $6. The requests before it were counted; the" \
         "lines from it on are kept uncounted as $c_unr$a_also: mend or delete that line," \
         "$a_mend" ;;
  esac
}

# Writes the text to standard output by cat, so that a write that fails is
# told with the system's reason (the shell's own printf gives one for all).
put() { printf '%s' "$1" | cat; }

# The journal of an uncounted log begins with the identity of c_tly, so that
# a journal of another file is never taken for its own.
new_journal() {
  immune rm -f "$c_jnl"
  j_why=$( { (set -C; put "log $c_id$nl" >"$c_jnl") && immune sync "$c_jnl" .; } 2>&1) ||
    { say "cannot write the journal $logs/$c_jnl (${j_why##*: }): $c_tly stays uncounted"; return 2; }
}

# Sets the lines of c_tly's requests that the check named as not counting
# for a reason the sysop did not choose (log lines c_unc) apart at the end
# of c_mnd, to be counted once that is mended, and says so in one line: the
# log is counted all the same, and the script's status is 1. The journal
# names the lines before they are appended (and the size c_mnd had), and
# says when they are: a start stopped in the middle cuts c_mnd back and does
# it again, and lines an earlier start set apart (r_apart) are not again.
set_apart() {
  m_count=0 m_new=''
  while read -r m_line m_key m_text; do
    case " $c_unc " in *" $m_line "*) ;; *) continue ;; esac
    m_count=$((m_count + 1))
    case " $r_apart " in *" $m_line "*) continue ;; esac
    m_new="$m_new $m_line"
    printf '%b' "$m_text"
  done <"$work/PLAN.REQ" >"$work/APART" ||
    { say "cannot set the requests of $logs/$c_what that will not count apart: it stays uncounted"
      return 1; }
  [ "$m_count" -gt 0 ] || return 0
  if [ -n "$m_new" ]; then
    m_size=0
    ! plain_file "$c_mnd" "nothing more was done" || m_size=$(stat -c %s "$c_mnd")
    [ "$r_pending" = - ] || [ "$m_size" -le "$r_pending" ] || m_size=$r_pending
    m_why=$( (
      trap '' TERM HUP INT
      put "apart $m_size$m_new .$nl" >>"$c_jnl" && sync -d "$c_jnl" &&
        { [ -e "$c_mnd" ] || (set -C; : >"$c_mnd"); } && truncate -s "$m_size" "$c_mnd" &&
        cat "$work/APART" >>"$c_mnd" && sync "$c_mnd" . &&
        put "apart done$nl" >>"$c_jnl" && sync -d "$c_jnl"
    ) 2>&1) || {
      say "cannot set the requests of $logs/$c_what that will not count apart in $c_mnd" \
        "(${m_why##*: }): it stays uncounted"
      return 1
    }
    r_apart="$r_apart$m_new" r_pending=-
  fi
  m_what="$m_count requests" m_reason="the reasons" m_lines="their log lines are" m_them=them
  [ "$m_count" -ne 1 ] || m_what="1 request" m_reason="the reason" m_lines="its log line is" m_them=it
  say "$m_what of $logs/$c_what will not count, for $m_reason above: $m_lines set apart in" \
    "$c_mnd (and go to $c_his with the rest of the log). Once that is mended, rename $c_mnd" \
    "$c_tly when no $c_tly is there (mv -n $c_mnd $c_tly in $logs): the next start counts $m_them"
  late_status=1
}

# Goes on with c_tly where its journal says the counting stopped: sets
# c_start, the first log line not counted. The last run the journal names
# took its requests in order; each one's list tells whether it was
# rewritten (a new inode) since. A FILES.$$$ beside such a list is a rewrite
# cut off: the sysop recovers it first.
resume_log() {
  LC_ALL=C awk '
    NR == 1 { print "H", ($1 == "log" ? $2 : "-"); next }
    $1 == "apart" && $NF == "." && NF >= 3 {
      pending = $2; lines = ""
      for (i = 3; i < NF; i++) lines = lines " " $i
      next
    }
    $0 == "apart done" && pending != "" { apart = apart lines; pending = ""; next }
    $1 == "unread" && $NF == "." && NF == 7 {
      aside = $2 " " $3 " " $4 " " $5 " " $6; done = 0; open = 0; next
    }
    $1 == "chunk" && NF == 2 { open = 1; first = $2; n = 0; m = 0; next }
    open && $1 == "list" && NF == 3 && m == 0 { line[++n] = $2; path[n] = $3; next }
    open && /^[0-9]+$/ { inode[++m] = $0; next }
    open && $0 == "end" && m == n {
      done = 1; open = 0; aside = ""; found = "C " first; kept = n
      for (i = 1; i <= n; i++) item[i] = "L " line[i] " " inode[i] " " path[i]
      next
    }
    { open = 0 }
    END {
      print "A", (pending == "" ? "-" : pending) apart
      if (aside != "") print "U", aside
      if (done) { print found; for (i = 1; i <= kept; i++) print item[i] }
    }' "$c_jnl" >"$work/RESUME" ||
    { say "cannot read the journal $logs/$c_jnl: $c_tly stays as it was"; return 2; }
  r_first=1 r_counted=
  while read -r r_kind r_a r_b r_c r_d r_e; do
    case $r_kind in
      H)
        if [ "$r_a" != "$c_id" ]; then
          # A journal of a log counted before: this one is counted from its start.
          new_journal || return
          return 0
        fi ;;
      U)
        # A text set aside, cut off: done again from the same place.
        if [ "$(wc -c <"$c_tly")" -gt "$r_a" ]; then
          set_aside "$r_a" "$r_b" "$r_c" "$r_d" "$r_e" "tallyman would not read it as it stands" ||
            return 2
          [ "$r_d" != S ] || late_status=1
        fi ;;
      A) r_pending=$r_a r_apart="$r_b $r_c $r_d $r_e" ;;
      C) r_first=$r_a ;;
      L)
        r_list=$(unescaped "$r_c")
        r_temp=$(find "${r_list%/*}" -mindepth 1 -maxdepth 1 -iname 'files.$$$' -printf '%f\n' \
          -quit 2>/dev/null)
        if [ -n "$r_temp" ]; then
          say "line $r_a of $logs/$c_what was being counted when an earlier start ended (by a" \
            "kill, a power cut or the failure it reported): ${r_list%/*}/$r_temp is there." \
            "Recover the list as man tallyman says under FILES.\$\$\$ AND RECOVERY; the next" \
            "start then tells from the list whether that request was counted, and counts the" \
            "rest of $c_tly"
          return 2
        fi
        [ "$(stat -c %i -- "$r_list" 2>/dev/null)" = "$r_b" ] || r_counted=$r_a ;;
    esac
  done <"$work/RESUME"
  c_start=$r_first
  [ -z "$r_counted" ] || c_start=$((r_counted + 1))
}

# Runs tallyman on the requests gathered in CHUNK.LOG, after the journal
# names them and their lists' inodes, flushed to disk. Its status: 0 when
# all were counted, else the script's exit status.
run_chunk() {
  [ "$k_count" -gt 0 ] || return 0
  # The record: the run's first log line, the line and list of each request
  # that has one, each list's inode as stat gives it, and its end.
  k_record=
  set --
  if [ -n "$k_listed" ]; then
    k_record="chunk $k_first$nl"
    for k_item in $k_listed; do
      k_esc=
      eval "k_esc=\$listesc_${k_item#*:}"
      k_record=$k_record"list ${k_item%%:*} $k_esc$nl"
      eval "set -- \"\$@\" \"\$list_${k_item#*:}\""
    done
  fi
  # What comes back: tallyman's standard output, "x" and its status, SOH,
  # and its standard error, which comes through a pipe, not a file, so that
  # a full disk loses none of it.
  k_out=$(
    trap '' TERM HUP INT
    if [ -n "$k_record" ]; then
      k_why=$( { put "$k_record" >>"$c_jnl" && k_inodes=$(stat -c %i -- "$@") &&
        put "$k_inodes${nl}end$nl" >>"$c_jnl" && sync -d "$c_jnl"; } 2>&1) ||
        { printf 'xj%s%s' "$soh" "${k_why##*: }"; exit 0; }
    fi
    {
      { "$tallyman" "$work/CHUNK.LOG" </dev/null 2>&1 >&3 3>&- 7<&- 8<&- 9>&-
        printf 'x%s%s' "$?" "$soh" >&3; } | { k_err=$(tr -d '\001'); printf '%s' "$k_err"; }
    } 3>&1
  )
  case $k_out in
    *"$soh"*)
      k_err=${k_out##*"$soh"}
      k_out=${k_out%"$soh"*}
      k_status=${k_out##*x}
      k_out=${k_out%x*} ;;
    # The run's shell was ended before it wrote or ran anything.
    *) c_next=$k_first; [ -z "$stop_signal" ] || stop_in_log; k_status=1 k_err= ;;
  esac
  if [ "$k_status" = j ]; then
    say "cannot write the journal $logs/$c_jnl, or look at the lists of the requests from" \
      "line $k_first on ($k_err): from that line on, $c_tly stays uncounted for the next start"
    return 2
  fi
  write_output "${k_out#"$box"}"
  [ -z "$k_err" ] || write_output "$k_err$nl"
  k_lines_done=$k_lines k_first_done=$k_first k_listed_done=$k_listed
  k_first='' k_lines='' k_listed='' k_keys=' ' k_count=0
  : >"$work/CHUNK.LOG"
  [ "$k_status" -ne 0 ] || return 0
  chunk_failed "$k_status" "$k_lines_done" "$k_first_done" "$k_listed_done"
}

# Says why the run on the requests of log lines `lines` (the first
# `first`, those with a list `listed`, line:key) ended with `status`, and
# gives the script's status.
chunk_failed() {
  f_line='' f_text=''
  while IFS= read -r f_err; do
    case $f_err in
      '' | 'tallyman: write standard output: the output was lost'*) ;;
      *) f_text=$f_err ;;
    esac
  done <<EOF
$k_err
EOF
  f_at=$(printf '%s\n' "$f_text" | sed -n 's/.*(log line \([0-9][0-9]*\))$/\1/p')
  f_n=0
  for f_l in $2; do
    f_n=$((f_n + 1))
    [ "$f_n" != "$f_at" ] || f_line=$f_l
  done
  f_where="in the requests from line $3 on"
  [ -z "$f_line" ] || f_where="at line $f_line"
  # A FILES.$$$ the run left beside the list of that request, or of any of
  # the run's requests when its message names none.
  f_temp=
  for f_item in $4; do
    [ -z "$f_line" ] || [ "${f_item%%:*}" = "$f_line" ] || continue
    [ -z "$f_temp" ] || continue
    f_list=
    eval "f_list=\$list_${f_item#*:}"
    f_temp=$(find "${f_list%/*}" -mindepth 1 -maxdepth 1 -iname 'files.$$$' -printf '%f\n' -quit \
      2>/dev/null)
    [ -z "$f_temp" ] || f_temp=${f_list%/*}/$f_temp
  done
  if [ -n "$f_temp" ]; then
    f_mend="$f_temp is left: recover the list as man tallyman says under FILES.\$\$\$ AND RECOVERY,"
    f_mend="$f_mend and remove the cause; the next start then tells from the list whether that"
    f_mend="$f_mend request was counted, and counts the rest"
  else
    f_mend="Remove the cause; the next start counts the rest from there"
  fi
  say "tallyman ended with status $1 $f_where of $logs/$c_what: ${f_text:-no message}." \
    "The requests before it were counted; from there on $c_tly stays uncounted, with its" \
    "journal $c_jnl. $f_mend. The run's output is in $output"
  return "$1"
}

# Counts the uncounted log `tly`, described as `what`, from where its journal
# says, one run of tallyman for a few requests at a time; what was counted
# goes to `his` by way of `ctd`. Its status: 0 when the log was counted to
# its end, else the script's exit status.
count_log() {
  c_tly=$1 c_jnl=$2 c_ctd=$3 c_his=$4 c_unr=$5 c_what=$6 c_hsz=$7 c_mnd=$8
  c_start=1 c_lost='' r_apart='' r_pending=-
  c_id=$(stat -c %i "$c_tly") || { say "cannot look at $logs/$c_tly: it stays uncounted"; return 2; }
  if plain_file "$c_jnl" "nothing more was done"; then
    resume_log || return
  else
    new_journal || return
  fi
  # A stop while the journal was read may have cut a look short: nothing is
  # taken from it then.
  [ -z "$stop_signal" ] || stopped "$logs/$c_tly stays as it was, and the next start counts it"

  check_part || { say "cannot look at $logs/$c_what with tallyman-check: it stays uncounted"; return 2; }
  [ -z "$stop_signal" ] || stop_in_log
  c_info=$(cat "$work/PLAN.INFO" 2>/dev/null)
  case $nl$c_info$nl in
    *"${nl}E$nl"*) ;;
    *)
      c_why=$(sed -n 's/^tallyman-check: //p' "$work/CHECK.ERR" | tail -n 1)
      say_check "tallyman-check cannot look at $logs/$c_what: ${c_why:-it gave no answer}. It" \
        "stays uncounted as $c_tly"
      return 2 ;;
  esac
  # The lists, by their keys; a list reached by two paths (found by its
  # inode) has one key.
  set --
  while read -r i_kind i_key i_path; do
    [ "$i_kind" = L ] || continue
    eval "listesc_$i_key=\$i_path"
    i_list=$(unescaped "$i_path")
    eval "list_$i_key=\$i_list"
    eval "same_$i_key=\$i_key"
    set -- "$@" "$i_list"
  done <"$work/PLAN.INFO"
  if [ $# -gt 0 ] && i_inodes=$(stat -c %i -- "$@" 2>/dev/null); then
    c_seen=' ' i_key=0
    for i_inode in $i_inodes; do
      i_key=$((i_key + 1))
      case $c_seen in
        *" $i_inode:"*) i_same=${c_seen#*" $i_inode:"}; eval "same_$i_key=\${i_same%% *}" ;;
        *) c_seen="$c_seen$i_inode:$i_key " ;;
      esac
    done
  fi
  c_aside='' c_unc=''
  while read -r i_kind i_rest; do
    case $i_kind in
      W)
        say_check "$i_rest"
        i_at=${i_rest#line }
        c_unc="$c_unc ${i_at%% *}" ;;
      F | S | Z) c_aside="$i_kind $i_rest" ;;
    esac
  done <"$work/PLAN.INFO"

  # Where the check says the run would stop, it does not start: a cause in
  # the log is set aside below, any other stays for the sysop to remove.
  if [ -n "$c_aside" ]; then
    read -r a_kind a_at a_line a_reason <<EOF
$c_aside
EOF
    case $a_kind:$a_reason in
      S:*"of neither FrontDoor layout"* | S:*"longer than 32,767 characters"*) ;;
      S:*)
        if [ "$c_start" -eq 1 ]; then
          c_from="Nothing of it was counted"
        else
          c_from="The requests before line $c_start were counted, none after"
        fi
        say_check "line $a_line of $logs/$c_what: tallyman's run would stop there: $a_reason." \
          "$c_from: it stays uncounted as $c_tly. Remove the cause, and the next start counts it"
        return 2 ;;
    esac
    c_keep=$((a_at + c_base)) c_tail=$((a_at + c_base))
    [ "$a_kind" != Z ] || c_tail=$((c_keep + 1))
    c_size=0
    ! plain_file "$c_unr" "nothing more was done" || c_size=$(stat -c %s "$c_unr")
    j_why=$( { put "unread $c_keep $c_tail $c_size $a_kind $a_line .$nl" >>"$c_jnl" &&
      immune sync -d "$c_jnl"; } 2>&1) ||
      { say "cannot write the journal $logs/$c_jnl (${j_why##*: }): $c_tly stays uncounted"; return 2; }
    set_aside "$c_keep" "$c_tail" "$c_size" "$a_kind" "$a_line" "$a_reason" || return 2
    [ "$a_kind" != S ] || late_status=1
  fi
  set_apart || return 2

  # One run for a few requests: never two of one list, so that its inode
  # tells of each.
  printf '== %s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$logs/$c_what" >&9 2>/dev/null
  write_output "$box"
  k_first='' k_lines='' k_listed='' k_keys=' ' k_count=0
  : >"$work/CHUNK.LOG"
  exec 7<"$work/PLAN.REQ"
  while read -r p_line p_key p_text <&7; do
    [ -z "$stop_signal" ] || { c_next=${k_first:-$p_line}; stop_in_log; }
    p_same=-
    [ "$p_key" = - ] || eval "p_same=\$same_$p_key"
    c_flush=0
    case $k_keys in *" $p_same "*) c_flush=1 ;; esac
    [ "$k_count" -lt "$chunk_cap" ] || c_flush=1
    if [ "$c_flush" -eq 1 ]; then
      run_chunk || { c_status=$?; exec 7<&-; return "$c_status"; }
      [ -z "$stop_signal" ] || { c_next=$p_line; stop_in_log; }
    fi
    [ -n "$k_first" ] || k_first=$p_line
    printf '%b' "$p_text" >>"$work/CHUNK.LOG"
    k_lines="$k_lines $p_line"
    k_count=$((k_count + 1))
    if [ "$p_key" != - ]; then
      k_keys="$k_keys$p_same "
      k_listed="$k_listed $p_line:$p_key"
    fi
  done
  exec 7<&-
  [ -z "$stop_signal" ] || [ "$k_count" -eq 0 ] || { c_next=$k_first; stop_in_log; }
  run_chunk || return
  if [ -n "$c_lost" ]; then
    say "the output of tallyman's run on $logs/$c_what was lost ($c_lost)"
    output_lost=1
  fi

  immune mv -nT "$c_tly" "$c_ctd" && [ ! -e "$c_tly" ] ||
    { say "$logs/$c_what was counted, but cannot be renamed $c_ctd: rename it by hand"; return 1; }
  immune sync . && immune rm -f "$c_jnl"
  to_history "$c_ctd" "$c_his" "$c_hsz"
}

# Stops while c_tly is being counted, from c_next on (c_start before the
# first run).
stop_in_log() {
  s_next=${c_next:-$c_start}
  if [ "$s_next" -le 1 ]; then
    stopped "nothing of $logs/$c_what was counted: it stays uncounted as $c_tly, and the" \
      "next start counts it"
  fi
  stopped "the requests of $logs/$c_what before line $s_next were counted; the rest stays" \
    "uncounted as $c_tly, and the next start counts it"
}

result=0
late_status=0
output_lost=0
while read -r base ext; do
  [ -n "$base" ] || continue
  [ -z "$stop_signal" ] || stopped "every log taken so far was counted; the next start goes on"
  log=$base.$ext
  tly=$(named "$base" "$ext" TLY)
  jnl=$(named "$base" "$ext" JNL)
  ctd=$(named "$base" "$ext" CTD)
  his=$(named "$base" "$ext" HIS)
  unr=$(named "$base" "$ext" UNR)
  mnd=$(named "$base" "$ext" MND)
  hsz=$(named "$base" "$ext" HSZ)
  c_next=
  if plain_file "$ctd" "nothing more was done"; then
    to_history "$ctd" "$his" "$hsz" || { result=1; break; }
  elif plain_file "$hsz" "nothing more was done"; then
    # Left by a start killed after its counted log went to the history.
    immune rm -f "$hsz"
  fi
  if plain_file "$tly" "nothing more was done"; then
    count_log "$tly" "$jnl" "$ctd" "$his" "$unr" "$tly (uncounted, left by an earlier start)" "$hsz" \
      "$mnd" ||
      { result=$?; [ -z "$stop_signal" ] || stopped "the next start goes on"; break; }
  elif plain_file "$jnl" "nothing more was done"; then
    # The journal of a log counted to its end.
    immune rm -f "$jnl"
  fi
  plain_file "$log" "nothing more was done" || continue
  [ -z "$stop_signal" ] || stopped "every log taken so far was counted; the next start goes on"
  writers=$(log_writers "$log")
  if [ -n "$writers" ]; then
    say "$logs/$log (uncounted) is still open for writing (process $writers):" \
      "it is left for the next start"
    continue
  fi
  immune mv -nT "$log" "$tly" && [ -e "$tly" ] ||
    { say "cannot move $logs/$log (uncounted) aside to $tly"; result=1; break; }
  c_next=
  count_log "$tly" "$jnl" "$ctd" "$his" "$unr" "$tly (uncounted, moved aside from $log)" "$hsz" \
    "$mnd" ||
    { result=$?; [ -z "$stop_signal" ] || stopped "the next start goes on"; break; }
done <<EOF
$bases
EOF
[ "$result" -ne 0 ] || result=$late_status
[ "$result" -ne 0 ] || [ "$output_lost" -eq 0 ] || result=1
exit "$result"
