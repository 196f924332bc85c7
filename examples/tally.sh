#!/bin/sh
# tally.sh: counts the requests of a FrontDoor board's logs with tallyman,
# each log once, after a mail session or from cron.
#
#   tally.sh [-b BOARD] [-l LOGDIR] [-o OUTPUT]
#   tally.sh -h | --help
#
# Every log of LOGDIR whose name matches FD*.LOG in any case (FD.LOG, fd.log,
# or FD1.LOG, FD2.LOG ... of a board with several lines) is moved aside to its
# .TLY name, counted by one run of tallyman, and appended to its .HIS file,
# one log after the other. A log is never counted twice: once moved aside,
# the mailer's next session writes a new log. A log that a process still
# holds open for writing is left for the next start (the processes of the
# user it runs as are seen, every process by root).
#
# The files beside a log FD.LOG (in the case of its extension):
#   FD.TLY  uncounted: moved aside and not yet counted, or the rest of a log
#           whose run failed, from the request it failed on; the next start
#           counts it before the next FD.LOG
#   FD.CTD  counted, but not yet appended to FD.HIS; the next start appends it
#   FD.HIS  the history: every line counted, in order
#
# Before a log is counted, every request in it that will not count because a
# drive has no variable, a directory or a list is not there, or a link leads
# out of a drive is named on standard error, as tallyman-check finds it; so
# is a Ctrl-Z that ends the log's text early, and a log of LF line ends,
# which tallyman reads as one line.
# When a run fails, the lines before the failed request are counted and go to
# FD.HIS; FD.TLY keeps the rest. Recover the list as man tallyman says under
# FILES.$$$ AND RECOVERY (when you kept the new list there, the failed request
# was counted: delete that line, the first, from FD.TLY); the next start counts
# the rest. A marked line of neither log layout stops a run the same way:
# mend or delete it, the first line of FD.TLY.
#
# Settings: an option, else its environment variable, else its line in the
# settings file, else the default.
#   -b  TALLY_BOARD   the board's directory, drive C:       /srv/bbs
#   -l  TALLY_LOGS    the directory of the mailer's logs     BOARD/FD
#   -o  TALLY_OUTPUT  the file every run's output goes to    /var/log/tallyman.log for
#                     root, else ${XDG_STATE_HOME:-$HOME/.local/state}/tallyman.log
#       TALLY_NAMES   the names of the logs, a shell pattern  FD*.LOG (in any case)
#       TALLYMAN      the program                             tallyman
#       TALLYMAN_DRIVE_A ... TALLYMAN_DRIVE_Z: the drives, as tallyman reads
#                     them, all passed on; drive C is BOARD unless set.
#       TALLYMAN_DEFAULTS  the settings file                   /etc/default/tallyman
# The settings file is optional. It is read as tallyman-binkd reads it, never
# run: lines NAME=value, NAME="value" or NAME='value' with the names above
# (blanks around them dropped, and a " #" comment after a value without
# quotes), blank lines and lines that begin with #. Lines for tallyman-binkd
# (TALLYMAN_BINKD_...) are its own and passed over.
# Relative paths are taken from the directory the script starts in.
#
# Run as root, the script does all its work as the owner of LOGDIR (with
# setpriv): the moves, the appends, the counts, and an OUTPUT that is not in
# a directory of root's own. Where LOGDIR is root's, it works as root only
# when no one else may write in LOGDIR or above it, and refuses otherwise;
# it takes a settings file only when no one but root may write it.
# It never follows a link for a log, .TLY, .CTD or .HIS file, and refuses one
# that is not a regular file.
#
# Exit status: 0 when every log was counted (or there was none, or it is
# still being written); 1 when the script refused to start (nothing was
# moved), or a log stopped at a marked line of neither layout, or a counted
# log could not go to its history, or the output of a run was lost (its
# counts were made); else the status of the failed tallyman run.
set -u

me=tally.sh
nl='
'
tab=$(printf '\t')

usage() {
  echo "usage: $me [-b BOARD] [-l LOGDIR] [-o OUTPUT]"
  echo "       $me -h | --help"
  echo "Counts each FD*.LOG of LOGDIR (default BOARD/FD) once with tallyman: moved aside"
  echo "as .TLY, counted, appended to .HIS. BOARD (default /srv/bbs) is drive C:."
  echo "Settings also from the environment and /etc/default/tallyman; see the"
  echo "script's header or /usr/share/doc/tallyman/README.md."
}

# Standard input as one line: control characters and bytes that are not
# UTF-8 text (every byte from 128 on, outside a UTF-8 locale) as \xNN.
escaped() {
  LC_ALL=C awk -v utf8="$utf8" '
    BEGIN { RS = "\n"; for (i = 1; i < 256; i++) code[sprintf("%c", i)] = i }
    {
      if (NR > 1) printf "\\x0A"
      n = length($0); out = ""
      for (i = 1; i <= n; i++) {
        ch = substr($0, i, 1); c = code[ch]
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
            d = code[substr($0, i + m, 1)]
            if (d < lo || d > hi) k = 0
            lo = 128; hi = 191
          }
        }
        # U+0080 to U+009F are controls too: a terminal takes U+009B for ESC [.
        if (k && c == 194 && code[substr($0, i + 1, 1)] < 160) k = 0
        if (k) { out = out substr($0, i, k); i += k - 1 }
        else out = out sprintf("\\x%02X", c)
      }
      printf "%s", out
    }
    END { printf "\n" }'
}

# A line on standard error, shown safely.
say() { printf '%s: %s' "$me" "$*" | escaped >&2; }

refuse() {
  say "$@"
  exit 1
}

utf8=0
case $(locale charmap 2>/dev/null) in UTF-8 | utf8) utf8=1 ;; esac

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
# has it already. The file is parsed, never run by the shell.
read_settings() {
  s_file=$1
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

# Opens the output file for appending on descriptor 9 and locks it: the lock
# keeps a second start of this script waiting until the first is done.
open_output() {
  mkdir -p "$(dirname "$output")" 2>/dev/null
  (: >>"$output") 2>/dev/null || refuse "cannot append to $output (set TALLY_OUTPUT or -o)"
  exec 9>>"$output"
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

# The settings file, unless root read it already for this run.
if [ "${TALLY_AS_OWNER-}" = "" ]; then
  read_settings "${TALLYMAN_DEFAULTS:-/etc/default/tallyman}"
  [ -n "$board_given" ] || board=${TALLY_BOARD-}
  [ -n "$logs_given" ] || logs=${TALLY_LOGS-}
  [ -n "$output_given" ] || output=${TALLY_OUTPUT-}
fi

board=$(absolute "${board:-/srv/bbs}")
logs=$(absolute "${logs:-$board/FD}")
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
for drive in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do
  eval "value=\${TALLYMAN_DRIVE_$drive-}"
  eval "is_set=\${TALLYMAN_DRIVE_$drive+set}"
  [ -n "$is_set" ] || continue
  [ -z "$value" ] || value=$(absolute "$value")
  eval "TALLYMAN_DRIVE_$drive=\$value"
  export "TALLYMAN_DRIVE_$drive"
done
export TALLY_BOARD="$board" TALLY_LOGS="$logs" TALLY_OUTPUT="$output" TALLY_NAMES="$names"
export TALLYMAN="$tallyman"

[ -d "$board" ] || refuse "the board directory $board is not there (set TALLY_BOARD or -b)"
[ -d "$logs" ] || refuse "the log directory $logs is not there (set TALLY_LOGS or -l)"
logs_as_given=$logs
logs=$(cd "$logs" 2>/dev/null && pwd -P) || refuse "cannot enter the log directory $logs"

# Root works only as the owner of the log directory, or in a directory that
# only root may change.
if [ "$(id -u)" -eq 0 ]; then
  owner=$(stat -c %u "$logs") || refuse "cannot look at the log directory $logs"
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
      group=$(stat -c %g "$logs")
      groups=--clear-groups
    fi
    script=$(absolute "$0")
    cd / || refuse "cannot leave $start_dir"
    TALLY_AS_OWNER=$output_open exec setpriv --reuid="$owner" --regid="$group" "$groups" \
      -- /bin/sh "$script"
    refuse "cannot take the rights of the owner of $logs (uid $owner)"
  fi
  # The path as given too: a link on it was put there by whoever may write there.
  roots_own "$logs" && roots_own "$logs_as_given" ||
    refuse "$logs is root's, but others may write in it or in a directory above it:" \
      "a run as root there is not safe; give it to the board's user (chown) or take the" \
      "write permission of others away"
  [ "$output_open" = open ] ||
    refuse "a run as root writes its output only in a directory of root's own, not to $output"
  TALLY_AS_OWNER=open
fi

if [ "${TALLY_AS_OWNER-}" = open ]; then
  : >&9 || refuse "the output file $output is not open"
else
  open_output
fi
if command -v flock >/dev/null 2>&1; then
  flock 9 || refuse "cannot lock $output"
fi

# Everything a run needs is checked before the first log is moved.
[ -w "$logs" ] && [ -x "$logs" ] || refuse "cannot move the logs in $logs aside: no write permission there"
tallyman=$(command -v "$tallyman") || refuse "the program $TALLYMAN is not found (set TALLYMAN)"
check=$(dirname "$tallyman")/tallyman-check
[ -x "$check" ] || check=$(command -v tallyman-check) ||
  say "tallyman-check is not found: the requests that will not count are not listed"
cd "$logs" || refuse "cannot enter $logs"

# The name `base` + `.ext` in the case of the log's extension: lower case for
# a log such as fd.log.
named() {
  case $2 in
    *[a-z]*) printf '%s.%s\n' "$1" "$(printf '%s' "$3" | tr 'A-Z' 'a-z')" ;;
    *) printf '%s.%s\n' "$1" "$3" ;;
  esac
}

# The entries of the log directory whose names match `pattern` in any case,
# in byte order; names with a line end in them are none of the script's.
matching() {
  find . -mindepth 1 -maxdepth 1 -iname "$1" ! -name "*$nl*" -printf '%f\n' 2>/dev/null |
    LC_ALL=C sort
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

# The log bases: each log that matches, and each .TLY and .CTD left by an earlier start.
pattern_base=${names%.*}
pattern_ext=${names##*.}
# A base is kept with the extension of its log: for a .TLY or .CTD alone,
# that of the pattern in the case of the file's own.
left_over=$(matching "$pattern_base.TLY"; matching "$pattern_base.CTD")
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
$(matching "$names")
$left_over
EOF

# Before anything moves: every file of every log is a regular file or not there.
printf '%s' "$bases" | while read -r base ext; do
  for kind in LOG TLY CTD HIS; do
    file=$(named "$base" "$ext" "$kind")
    [ "$kind" != LOG ] || file=$base.$ext
    plain_file "$file" "nothing was moved" || :
  done
done || exit 1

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

# Appends the counted log `ctd` to `his` and removes it; when the append
# fails, `his` is cut back to what it held. (Each function's variables
# begin with a letter of its own: sh has no local ones.)
to_history() {
  h_ctd=$1 h_his=$2
  if ! plain_file "$h_his" "$h_ctd (counted) stays for the next start"; then
    (set -C; : >"$h_his") 2>/dev/null ||
      { say "cannot create $logs/$h_his; $h_ctd (counted) stays for the next start"; return 1; }
  fi
  if h_size=$(stat -c %s "$h_his"); then
    if cat "$h_ctd" >>"$h_his"; then
      rm -f "$h_ctd" && return 0
      say "$logs/$h_ctd (counted) is in $h_his, but cannot be removed: remove it by hand"
      return 1
    fi
    truncate -s "$h_size" "$h_his" ||
      say "$logs/$h_his could not be cut back to its $h_size bytes: its end holds part of $h_ctd"
  fi
  say "$logs/$h_ctd (counted) could not go to $h_his; it stays, and the next start appends it"
  return 1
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

# The requests of the uncounted log `tly` that will not count for a reason
# the operator may not have chosen, on standard error, as tallyman-check
# tells them.
warn_requests() {
  [ -n "$check" ] || return 0
  "$check" --tsv "$1" </dev/null 2>/dev/null |
    awk -F "$tab" -v what="$2" '
      $3 == "no-count" && ($4 ~ /^drive / || $4 ~ /^no directory / ||
                           $4 ~ /^no FILES\.BBS/ || $4 ~ /^the link /) {
        print "line " $1 " of " what ": " $2 " will not count: " $4
      }
      $3 == "passed" && ($4 ~ /^a Ctrl-Z in log line / ||
                         $4 ~ /^the log.s lines end in a line feed alone/) {
        print "line " $1 " of " what ": no request after it will count: " $4
      }' |
    while IFS= read -r w_warning; do say "$w_warning"; done
}

# Counts the uncounted log `tly`, described as `what`; what was counted goes
# to `his` by way of `ctd`. Its status: 0 when every line was counted, else
# the script's exit status.
count_log() {
  c_tly=$1 c_ctd=$2 c_his=$3 c_what=$4
  warn_requests "$c_tly" "$c_what"
  echo "== $(date '+%Y-%m-%d %H:%M:%S') $logs/$c_what" >&9 2>/dev/null
  c_err=$("$tallyman" "$c_tly" </dev/null 2>&1 >&9)
  c_status=$?
  [ -z "$c_err" ] || printf '%s\n' "$c_err" >&9 2>/dev/null
  # Its line on standard error: the first, of the report or the usage end;
  # and apart from it, the line that says the run's output was lost.
  c_last= c_lost=
  while IFS= read -r c_text; do
    case $c_text in
      '') ;;
      'tallyman: write standard output: the output was lost'*) c_lost=$c_text ;;
      *) [ -n "$c_last" ] || c_last=$c_text ;;
    esac
  done <<EOF
$c_err
EOF
  if [ -n "$c_lost" ]; then
    say "the output of tallyman's run on $logs/$c_what was lost${c_lost#*was lost}"
    output_lost=1
  fi
  # A run that lost nothing but its output counted every request.
  if [ "$c_status" -eq 0 ] || { [ "$c_status" -eq 2 ] && [ -z "$c_last" ] && [ -n "$c_lost" ]; }; then
    mv -nT "$c_tly" "$c_ctd" && [ ! -e "$c_tly" ] ||
      { say "$logs/$c_what was counted, but cannot be renamed $c_ctd: rename it by hand"; return 1; }
    to_history "$c_ctd" "$c_his"
    return
  fi
  c_line=$(printf '%s\n' "$c_last" | sed -n 's/.*(log line \([0-9][0-9]*\))$/\1/p')
  c_offset=
  [ -z "$c_line" ] || c_offset=$(offset_of_line "$c_tly" "$c_line")
  if [ -z "$c_offset" ]; then
    say "tallyman ended with status $c_status on $logs/$c_what: ${c_last:-no message}." \
      "It stays whole as $c_tly, uncounted, but the requests of the echo lines in" \
      "$output were counted: delete their lines from $c_tly before the next start counts it"
    return "$c_status"
  fi
  # The lines before the failed one were counted: they go to the history,
  # and the rest stays uncounted. The rest takes the log's place before the
  # counted part is named, so that no line is ever counted twice.
  c_rest=$(mktemp "$c_tly.XXXXXX") && c_counted=$(mktemp "$c_tly.XXXXXX") &&
    tail -c +"$((c_offset + 1))" "$c_tly" >>"$c_rest" &&
    head -c "$c_offset" "$c_tly" >>"$c_counted" &&
    chmod --reference="$c_tly" "$c_rest" "$c_counted" && mv -fT "$c_rest" "$c_tly" ||
    { rm -f "$c_rest" "$c_counted"
      say "tallyman ended with status $c_status at line $c_line of $logs/$c_what," \
        "which cannot be split there: it stays whole as $c_tly, uncounted, but its lines" \
        "before $c_line were counted: delete them from it before the next start"
      return 1; }
  if [ "$c_offset" -gt 0 ]; then
    c_before="The requests before it were counted and went to $c_his"
    mv -nT "$c_counted" "$c_ctd" && to_history "$c_ctd" "$c_his" ||
      say "the counted lines of $c_tly are in $logs/$c_counted: append them to $c_his by hand"
  else
    c_before="Nothing before it was counted"
    rm -f "$c_counted"
  fi
  case $c_status:$c_last in
    1:*'No Valid FrontDoor Logfile'*)
      c_first=$(LC_ALL=C awk 'BEGIN { RS = "\r" } { print substr($0, 1, 80); exit }' "$c_tly")
      say "line $c_line of $logs/$c_what is a marked line of neither FrontDoor log layout:" \
        "\"$c_first\". $c_before; the rest," \
        "from that line on, stays uncounted as $c_tly: mend or delete that line, its" \
        "first, and the next start counts the rest"
      return 1 ;;
  esac
  say "tallyman ended with status $c_status at line $c_line of $logs/$c_what: $c_last." \
    "$c_before; the rest, from that line on," \
    "stays uncounted as $c_tly. Recover the list as man tallyman says under" \
    "FILES.\$\$\$ AND RECOVERY; when you kept the new list there, the request of line" \
    "$c_line was counted: delete that line, the first of $c_tly. The next start counts" \
    "$c_tly. The run's output is in $output"
  return "$c_status"
}

result=0
output_lost=0
while read -r base ext; do
  [ -n "$base" ] || continue
  log=$base.$ext
  tly=$(named "$base" "$ext" TLY)
  ctd=$(named "$base" "$ext" CTD)
  his=$(named "$base" "$ext" HIS)
  if plain_file "$ctd" "nothing more was done"; then
    to_history "$ctd" "$his" || { result=1; break; }
  fi
  if plain_file "$tly" "nothing more was done"; then
    count_log "$tly" "$ctd" "$his" "$tly (uncounted, left by an earlier start)" ||
      { result=$?; break; }
  fi
  plain_file "$log" "nothing more was done" || continue
  writers=$(writers_of "$logs/$log")
  if [ -n "$writers" ]; then
    say "$logs/$log (uncounted) is still open for writing (process $writers):" \
      "it is left for the next start"
    continue
  fi
  mv -nT "$log" "$tly" && [ -e "$tly" ] ||
    { say "cannot move $logs/$log (uncounted) aside to $tly"; result=1; break; }
  count_log "$tly" "$ctd" "$his" "$tly (uncounted, moved aside from $log)" || { result=$?; break; }
done <<EOF
$bases
EOF
[ "$result" -ne 0 ] || [ "$output_lost" -eq 0 ] || result=1
exit "$result"
