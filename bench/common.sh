# Shared by the benchmark scripts of this folder; sourced, not run.
#
# Options every script takes:
#   --dir DIR    scratch directory for the generated data (default $TMPDIR or
#                /tmp, then tallyman-bench); it must not hold blanks, since
#                tallyman takes only the first word of its command line
#   --bin PATH   the tallyman to measure; without it a Release build is made
#                under the scratch directory (and removed at the end, unless
#                --keep)
#   --runs N     timed runs of each command (each script has its own default)
#   --keep       leave the generated data behind
#   --smoke      tiny data and one or two runs: checks the script works, the
#                figures mean nothing

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "$BENCH_DIR/.." && pwd)

scratch_root="${TMPDIR:-/tmp}/tallyman-bench"
tallyman_bin=""
built_here=""
runs=""
keep=0
smoke=0

# Reads the command line: the options above, and the script's own, which it
# names in `own_options` before the call as pairs of option and variable,
# e.g. own_options=(--mib mib): "--mib 64" sets mib=64.
parse_args() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --dir) scratch_root="$2"; shift 2 ;;
      --bin) tallyman_bin="$2"; shift 2 ;;
      --runs) runs="$2"; shift 2 ;;
      --keep) keep=1; shift ;;
      --smoke) smoke=1; shift ;;
      -h|--help) sed -n '2,/^$/s/^# \{0,1\}//p' "$0"; exit 0 ;;
      *)
        local i found=0
        for ((i = 0; i < ${#own_options[@]}; i += 2)); do
          if [ "$1" = "${own_options[i]}" ]; then
            printf -v "${own_options[i + 1]}" '%s' "$2"
            found=1
          fi
        done
        [ "$found" -eq 1 ] || { echo "unknown option: $1 (try --help)" >&2; exit 64; }
        shift 2 ;;
    esac
  done
  case "$scratch_root" in
    *[[:space:]]*) echo "the scratch directory must not hold blanks: $scratch_root" >&2; exit 64 ;;
  esac
  mkdir -p "$scratch_root"
  scratch_root=$(cd "$scratch_root" && pwd)
}
own_options=()

# Installs the Debian packages named that are missing.
need_packages() { "$REPO_DIR/scripts/install-packages.sh" "$@"; }

# Sets tallyman_bin: the one given, or a fresh Release build of the programs
# in `build_targets` (tallyman unless the script names more).
build_targets=tallyman
build_tallyman() {
  if [ -n "$tallyman_bin" ]; then
    tallyman_bin=$(cd "$(dirname "$tallyman_bin")" && pwd)/$(basename "$tallyman_bin")
    [ -x "$tallyman_bin" ] || { echo "not an executable: $tallyman_bin" >&2; exit 66; }
    return 0
  fi
  need_packages cmake ninja-build g++
  local build="$scratch_root/build"
  echo "building tallyman (Release) in $build"
  cmake -S "$REPO_DIR" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMAN_TESTS=OFF >/dev/null
  # At most six jobs: the machine may be shared.
  # shellcheck disable=SC2086 # the targets are words
  cmake --build "$build" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target $build_targets >/dev/null
  tallyman_bin="$build/tallyman"
  built_here="$build"
}

# Prints the space the data needs and stops when the scratch file system lacks it.
check_space() {
  local need_mib=$1 what=$2
  local free_mib fs
  free_mib=$(df -Pm "$scratch_root" | awk 'NR == 2 { print $4 }')
  fs=$(findmnt -n -o FSTYPE,OPTIONS --target "$scratch_root" 2>/dev/null | tr -s " " || stat -f -c %T "$scratch_root")
  echo "disk: about $need_mib MiB needed for $what in $scratch_root ($free_mib MiB free; file system $fs)"
  if [ "$free_mib" -lt "$need_mib" ]; then
    echo "not enough room in $scratch_root; choose another with --dir" >&2
    exit 73
  fi
}

# Removes the work directory and a build made here at the end, unless --keep.
clean_up_at_exit() {
  cleanup_work=$1
  trap clean_up EXIT
}
clean_up() {
  if [ "$keep" -eq 1 ]; then
    echo "data kept in $cleanup_work${built_here:+, the build in $built_here}"
    return
  fi
  rm -rf "$cleanup_work" ${built_here:+"$built_here"}
  rmdir "$scratch_root" 2>/dev/null || true
}

# Peak resident memory in KiB of the command given, from GNU time; the
# command's own output goes to /dev/null.
peak_rss_kib() {
  local report
  report=$(mktemp)
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>&1 || true
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$report"
  rm -f "$report"
}

# The figures of a hyperfine export and the verdicts: see bench/stats.py.
stats() { python3 "$BENCH_DIR/stats.py" "$@"; }
