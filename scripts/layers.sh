#!/usr/bin/env bash
# The layer check: holds the program's sources to the layer table and the file
# index of doc/DESIGN.md, which are the one statement of what may include what
# and where the system is called. It fails on
#   - an #include of another folder's header that the folder's row does not allow;
#   - a direct call of a function that reaches the kernel (the list below) in a
#     file its folder's row does not allow to make one;
#   - a table or an index that no longer fits the tree: a folder without a row,
#     a row, an allowed header or an allowed file that is not there, a header
#     missing from the index, an indexed header that is not there.
# Unit tests (*_test.cc) are not layers and are not looked at.
#
# Usage: scripts/layers.sh FOLDER...  (the program's folders; static.sh names them)
set -euo pipefail
cd "$(dirname "$0")/.."

design=${LAYERS_DESIGN:-doc/DESIGN.md}
folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then
  echo "usage: scripts/layers.sh FOLDER..." >&2
  exit 2
fi

# The functions whose direct call reaches the kernel: files and directories,
# descriptors, the terminal, signals, processes and threads, identities.
system_calls=(
  open openat openat2 creat close close_range dup dup2 dup3 pipe pipe2
  read pread pread64 readv preadv write pwrite pwrite64 writev pwritev lseek
  sendfile copy_file_range splice
  stat fstat lstat fstatat statx statfs fstatfs access faccessat faccessat2
  rename renameat renameat2 unlink unlinkat link linkat symlink symlinkat
  readlink readlinkat mkdir mkdirat rmdir mknod mknodat mkfifo
  chmod fchmod fchmodat chown fchown lchown fchownat utimensat futimens
  truncate ftruncate fallocate fsync fdatasync syncfs sync_file_range posix_fadvise
  flock fcntl ioctl getdents64 opendir fdopendir readdir closedir
  getxattr fgetxattr lgetxattr setxattr fsetxattr lsetxattr listxattr flistxattr
  llistxattr removexattr fremovexattr lremovexattr
  mmap munmap mprotect madvise
  isatty tcgetattr tcsetattr tcflush tcdrain
  signal sigaction sigprocmask pthread_sigmask raise kill
  fork vfork execve execv execvp waitpid wait4 _exit
  pthread_create pthread_join nanosleep clock_nanosleep poll ppoll select
  mount umount umount2 chdir fchdir getcwd realpath
  getuid geteuid getgid getegid getgroups setuid setgid
  syscall
)
calls=$(IFS='|'; echo "${system_calls[*]}")
call_pattern="(^|[^A-Za-z0-9_.>:]|::)($calls)[[:space:]]*\\("

problems=0
problem() {
  echo "$1"
  problems=$((problems + 1))
}

# The rows of the layer table: "| `folder/` | what it holds | includes | system calls |".
declare -A row_includes row_calls
while IFS=$'\t' read -r folder includes calls; do
  row_includes[$folder]=$includes
  row_calls[$folder]=$calls
done < <(awk -F'|' '
  /^## / { inTable = ($0 ~ /^## The layers/) }
  inTable && $2 ~ /^ `[a-z0-9_]+\/` $/ {
    folder = $2; gsub(/[ `\/]/, "", folder)
    print folder "\t" $4 "\t" $5
  }' "$design")

# The folders and files a cell names, in backticks (`x/`, `x/y.h`); other
# backticked words, such as the functions a header gives, say why.
# shellcheck disable=SC2016 # the backticks are the table's, not the shell's
names_in() { grep -oE '`[a-z0-9_]+/[^`]*`' <<<"$1" | tr -d '`' || true; }

for folder in "${folders[@]}"; do
  [ -n "${row_includes[$folder]+set}" ] || problem "$design: the layer table has no row for $folder/"
done
declare -A may_include may_call
for folder in "${!row_includes[@]}"; do
  may_include[$folder]=$(names_in "${row_includes[$folder]}")
  may_call[$folder]=$(names_in "${row_calls[$folder]}")
  [ -d "$folder" ] || problem "$design: the layer table's row $folder/ names no folder"
  for name in ${may_include[$folder]}; do
    if [[ $name == */ ]]; then
      [ -n "${row_includes[${name%/}]+set}" ] || problem "$design: row $folder/ allows $name, which has no row"
    else
      [ -f "$name" ] || problem "$design: row $folder/ allows $name, which is not there"
    fi
  done
  for name in ${may_call[$folder]}; do
    [[ $name == "$folder"/* && -f $name ]] ||
      problem "$design: row $folder/ lets $name call the system, which is no file of $folder/"
  done
done

# May `folder` include `header`? Its own headers, a whole folder its row
# names (`x/`), or a header its row names (`x/y.h`).
include_allowed() {
  local folder=$1 header=$2 name
  [[ $header == "$folder"/* ]] && return 0
  for name in ${may_include[$folder]}; do
    [[ $name == */ && $header == "$name"* ]] && return 0
    [[ $name == "$header" ]] && return 0
  done
  return 1
}

# May `file` of `folder` call the system? Every file of a row that says
# "all", or a file the row names.
calls_allowed() {
  local folder=$1 file=$2 name
  [[ ${row_calls[$folder]} =~ ^[[:space:]]*all[[:space:]]*$ ]] && return 0
  for name in ${may_call[$folder]}; do
    [[ $name == "$file" ]] && return 0
  done
  return 1
}

# A source with its character literals, string literals and comments taken
# out, line by line, so that only code is looked at.
code_of() {
  sed -E -e "s/'([^'\\\\]|\\\\.[0-9A-Fa-f]*)'/' '/g" -e 's/"([^"\\]|\\.)*"/""/g' -e 's://.*$::' "$1"
}

headers=()
for folder in "${folders[@]}"; do
  [ -n "${row_includes[$folder]+set}" ] || continue
  for file in "$folder"/*.cc "$folder"/*.h; do
    [ -e "$file" ] || continue
    [[ $file == *_test.cc ]] && continue
    [[ $file == *.h ]] && headers+=("$file")
    while IFS=: read -r line header; do
      include_allowed "$folder" "$header" ||
        problem "$file:$line: includes $header, which the layer table does not let $folder/ include"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
      sed -E 's/^([0-9]+):.*"([^"]+)".*/\1:\2/')
    calls_allowed "$folder" "$file" && continue
    while IFS=: read -r line text; do
      call=$(grep -oE "$call_pattern" <<<"$text" | head -1 | sed -E 's/^(::|[^A-Za-z0-9_:])*//; s/[[:space:]]*\($//')
      if [ -z "${may_call[$folder]}" ]; then
        problem "$file:$line: calls $call(): the layer table lets no file of $folder/ call the system"
      else
        problem "$file:$line: calls $call(): the layer table lets only ${may_call[$folder]//$'\n'/, } of $folder/ call the system"
      fi
    done < <(code_of "$file" | grep -nE "$call_pattern" || true)
  done
done

# The file index: "- `folder/name.h`: what it holds", one for every header.
declare -A indexed
while read -r header; do
  [ -n "${indexed[$header]+set}" ] && problem "$design: the file index lists $header twice"
  indexed[$header]=1
  [ -f "$header" ] || problem "$design: the file index lists $header, which is not there"
done < <(awk '/^## / { inIndex = ($0 ~ /^## The file index/) }
  inIndex && /^- `[^`]+\.h`/ { sub(/^- `/, ""); sub(/`.*/, ""); print }' "$design")
for header in "${headers[@]}"; do
  [ -n "${indexed[$header]+set}" ] || problem "$design: the file index does not list $header"
done

if [ "$problems" -ne 0 ]; then
  echo "layers: $problems problems (the table and the index are in $design)"
  exit 1
fi
echo "layers: ${#headers[@]} headers indexed; every include and system call as the table allows"
