#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (any error, warning or
# information fails) and checks that every program in it is stripped and
# hardened and has its manual page and bash completion, runs the package's
# tallyman and after-mail-session script on scratch copies of the sample board
# it ships and checks the lists against examples/expected/; then installs it
# into this machine with dpkg -i, runs the installed ones the same way, checks
# the manual pages, and removes the package again with dpkg -r. The package
# never stays installed: an exit trap removes it whatever happens.
#
# Installing needs root: as another user the install is skipped with a
# message. A tallyman already installed on this machine (a package, or
# programs put in /usr by hand) is left as it is: the install is skipped with
# a message too. Nothing is left behind: the lock that keeps two checks apart
# is taken on dpkg's own directory, not on a file of its own.
set -euo pipefail
# Outputs are read whole before grep looks at them (grep -q X <<< "$(cmd)"):
# grep -q stops at its first match, and under pipefail the pipe it closes on
# a writer still writing would fail the check at random.
cd "$(dirname "$0")/.."
repo=$(pwd)

build=build-package-check  # not the README's build-package, which a sysop may have made with another generator
scratch=$(mktemp -d)
installed_here=0

clean_up() {
  local status=$?
  if [ "$installed_here" -eq 1 ] && grep -q ' installed$' <<< "$(dpkg-query -W -f='${Status}' tallyman 2>/dev/null)"; then
    echo "package-check: removing the package left installed"
    dpkg --purge tallyman >/dev/null || true
  fi
  rm -rf "$scratch"
  exit $status
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

fail() { echo "package-check: FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

echo "== build the package"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMAN_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
# A packager's newer compiler may warn where this one does not: no warning
# stops the package build.
! grep -q -- '-Werror' "$build/build.ninja" || fail "the package build treats warnings as errors"
rm -f "$build"/tallyman_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
arch=$(dpkg --print-architecture)
version=1.06-1
deb="$build/tallyman_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb after cpack -G DEB"
ok "built $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tallyman ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
[ "$(field Suggests)" = dosbox ] || fail "Suggests is '$(field Suggests)', not dosbox"
depends=$(field Depends)
for lib in libc6 libstdc++6 libgcc-s1; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
ok "control fields: tallyman $version $arch, section utils, depends $depends"

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
doc=./usr/share/doc/tallyman
for path in ./usr/bin/tallyman $doc/README.md $doc/copyright $doc/changelog.Debian.gz \
            $doc/examples/board/FD/FD.LOG $doc/examples/tally.sh ./usr/libexec/tallyman/tally.sh \
            ./etc/default/tallyman ./etc/logrotate.d/tallyman \
            ./usr/lib/systemd/system/tallyman.service ./usr/lib/systemd/system/tallyman.timer; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
for script in $doc/examples/tally.sh ./usr/libexec/tallyman/tally.sh; do
  grep -qE "^-rwxr-xr-x .* $script\$" <<< "$(dpkg-deb -c "$deb")" || fail "$script is not executable in the package"
done
[ "$(dpkg-deb -I "$deb" conffiles)" = "$(printf '/etc/default/tallyman\n/etc/logrotate.d/tallyman')" ] \
  || fail "the conffiles are not /etc/default/tallyman and /etc/logrotate.d/tallyman: $(dpkg-deb -I "$deb" conffiles)"
# Every program of the package, not only tallyman: each has its manual page.
programs=$(sed -n 's|^\./usr/bin/\([^/]\{1,\}\)$|\1|p' <<<"$contents")
for program in $programs; do
  grep -qxF "./usr/share/man/man1/$program.1.gz" <<<"$contents" || fail "$program has no manual page in the package"
  grep -qxF "./usr/share/bash-completion/completions/$program" <<<"$contents" || fail "$program has no bash completion in the package"
done
ok "contents: $(echo $programs) with manual pages and bash completion, README, copyright, changelog, sample board, tally.sh with its settings, log rotation, service and timer"

echo "== lintian"
lintian --fail-on error,warning,info --display-info "$deb" >"$scratch/lintian.log" 2>&1 \
  || { grep -v 'running with root privileges' "$scratch/lintian.log"; fail "lintian reports the tags above"; }
ok "lintian: no error, warning or information"

echo "== the programs: stripped and hardened"
dpkg-deb -x "$deb" "$scratch/tree"
for program in $programs; do
  binary="$scratch/tree/usr/bin/$program"
  grep -q ', stripped' <<< "$(file -b "$binary")" || fail "$program is not stripped"
  ! grep -qE ' \.(comment|symtab|debug_[a-z]+) ' <<< "$(readelf -SW "$binary")" || fail "$program keeps sections it does not need"
  grep -qE 'Type: +DYN' <<< "$(readelf -hW "$binary")" || fail "$program is not a position-independent executable"
  grep -q GNU_RELRO <<< "$(readelf -lW "$binary")" || fail "$program has no read-only relocations (-z relro)"
  grep -qE 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<< "$(readelf -dW "$binary")" || fail "$program binds lazily (no -z now)"
  symbols=$(nm -D "$binary")
  grep -q ' __stack_chk_fail' <<< "$symbols" || fail "$program has no stack protector"
  grep -qE ' __[a-z]+_chk(@|$)' <<< "$symbols" || fail "$program calls no checked function (_FORTIFY_SOURCE)"
done
ok "every program stripped, PIE, full RELRO, stack protector, _FORTIFY_SOURCE"

echo "== cmake --install into a staging directory"
DESTDIR="$scratch/stage" cmake --install "$build" >/dev/null
[ -x "$scratch/stage/usr/bin/tallyman" ] || fail "cmake --install put no bin/tallyman"
for program in $programs; do
  [ -x "$scratch/stage/usr/bin/$program" ] || fail "cmake --install put no bin/$program"
  [ -f "$scratch/stage/usr/share/man/man1/$program.1" ] || fail "cmake --install put no share/man/man1/$program.1"
  [ -f "$scratch/stage/usr/share/bash-completion/completions/$program" ] || fail "cmake --install put no bash completion for $program"
done
ok "cmake --install: every program in bin/, its page in share/man/man1/ and its bash completion"

# The programs of $1 (a bin directory) and the documents of $2 (the package's
# doc directory) on scratch copies of the sample board they came with; $3
# names them in the messages.
check_sample_board() {
  local bin=$1 docdir=$2 what=$3 board=$scratch/board-$4 status=0
  rm -rf "$board" "$board-tally" "$scratch/tally.out"
  cp -a "$docdir/examples/board" "$board"
  diff -r "$repo/examples/board" "$board" >/dev/null || fail "$what: the sample board differs from examples/board"
  TALLYMAN_DRIVE_C="$board" "$bin/tallyman" 'C:\FD\FD.LOG' </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq 0 ] || fail "$what: exit status $status: $(tr -d '\r' <"$scratch/out" | tail -n 3)"
  [ ! -s "$scratch/err" ] || fail "$what: output on standard error: $(cat "$scratch/err")"
  grep -q 'TALLYMAN Downloadtallier Version 1.06. Adapts FILES.BBS' "$scratch/out" || fail "$what: no sign-on box"
  tail -n +9 "$scratch/out" | cmp -s - "$repo/examples/expected/echo.txt" \
    || fail "$what: echo lines differ from examples/expected/echo.txt: $(tail -n +9 "$scratch/out" | tr -d '\r')"
  for list in FILES/UTIL/FILES.BBS FILES/GAMES/files.bbs; do
    cmp -s "$board/$list" "$repo/examples/expected/$list" \
      || fail "$what: $list differs from examples/expected/$list: $(diff "$repo/examples/expected/$list" "$board/$list" | tr -d '\r')"
  done
  leftover=$(find "$board" -iname 'files.$$$' -o -ipath '*/DOCS/files.bbs')
  [ -z "$leftover" ] || fail "$what: left behind: $leftover"
  ok "$what: exit status 0; echo lines and both lists byte for byte as examples/expected/; no FILES.\$\$\$ left, no list made for DOCS"

  # The shipped after-mail-session script on a second copy.
  cp -a "$docdir/examples/board" "$board-tally"
  # The sample log's request for DOCS, an area with no list, will not count:
  # the script sets its line apart in FD.MND and ends with status 1.
  status=0
  TALLYMAN="$bin/tallyman" "$docdir/examples/tally.sh" -b "$board-tally" -o "$scratch/tally.out" \
    </dev/null 2>"$scratch/tally.err" || status=$?
  [ "$status" -eq 1 ] ||
    fail "$what: tally.sh ended with status $status, not 1: $(cat "$scratch/tally.err") $(tail -n 3 "$scratch/tally.out" | tr -d '\r')"
  grep -q 'DOCS.FDFAQ.TXT will not count' "$scratch/tally.err" ||
    fail "$what: tally.sh did not name the request for DOCS: $(cat "$scratch/tally.err")"
  [ "$(tr -d '\r' <"$board-tally/FD/FD.MND")" = "$(grep 'DOCS' "$repo/examples/board/FD/FD.LOG" | tr -d '\r')" ] ||
    fail "$what: tally.sh: FD.MND does not hold the request for DOCS"
  for list in FILES/UTIL/FILES.BBS FILES/GAMES/files.bbs; do
    cmp -s "$board-tally/$list" "$repo/examples/expected/$list" || fail "$what: tally.sh: $list differs from examples/expected/$list"
  done
  [ ! -e "$board-tally/FD/FD.LOG" ] && [ ! -e "$board-tally/FD/FD.TLY" ] || fail "$what: tally.sh left the log in place"
  cmp -s "$board-tally/FD/FD.HIS" "$repo/examples/board/FD/FD.LOG" || fail "$what: tally.sh: FD.HIS is not the counted log"
  ok "$what: tally.sh counted FD.LOG into both lists, kept it in FD.HIS, and set the request for DOCS apart in FD.MND with status 1"
}

echo "== the package's own programs on copies of the sample board"
check_sample_board "$scratch/tree/usr/bin" "$scratch/tree/usr/share/doc/tallyman" "the package's tallyman" tree

if [ "$(id -u)" -ne 0 ]; then
  echo "package-check: install, run and removal skipped: dpkg -i needs root (run as root, as CI does)"
  exit 0
fi

# One check at a time on this machine: two would install and remove the same
# package. The lock is held on dpkg's own directory, which every machine with
# dpkg has, so that no lock file is left behind.
exec 9</var/lib/dpkg
flock 9

if grep -q ' installed$' <<< "$(dpkg-query -W -f='${Status}' tallyman 2>/dev/null)"; then
  echo "package-check: install, run and removal skipped: tallyman $(dpkg-query -W -f='${Version}' tallyman) is installed on this machine, and this check leaves it as it is"
  exit 0
fi
if [ -e /usr/bin/tallyman ]; then
  echo "package-check: install, run and removal skipped: /usr/bin/tallyman belongs to no package, and this check does not overwrite it"
  exit 0
fi

echo "== dpkg -i"
installed_here=1
DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" </dev/null >/dev/null
grep -qx "install ok installed $version" <<< "$(dpkg-query -W -f='${Status} ${Version}' tallyman)" \
  || fail "dpkg does not show tallyman $version installed"
[ "$(command -v tallyman)" = /usr/bin/tallyman ] || fail "tallyman is not found as /usr/bin/tallyman"
ok "installed: $(dpkg-query -W -f='${Package} ${Version} ${Architecture}' tallyman), $(command -v tallyman)"

echo "== the installed programs on copies of the sample board"
check_sample_board /usr/bin /usr/share/doc/tallyman /usr/bin/tallyman installed

echo "== the manual pages"
for program in $programs; do
  page=$(man -w "$program")
  [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program gives '$page'"
  MANWIDTH=80 man --warnings -P cat "$program" </dev/null >"$scratch/man.txt" 2>"$scratch/man.err"
  [ ! -s "$scratch/man.err" ] || fail "man $program reports: $(cat "$scratch/man.err")"
  # The NAME line as man justifies it: blanks may be widened.
  grep -qE "^ +$program +- " "$scratch/man.txt" || fail "the page of $program has no NAME line"
  ok "man $program renders $page without warnings ($(wc -l <"$scratch/man.txt") lines)"
done
grep -q 'TALLYMAN_DRIVE_C=/srv/bbs' <(MANWIDTH=80 man -P cat tallyman 2>/dev/null) || fail "the page of tallyman has no drive example"

echo "== dpkg -r"
dpkg -r tallyman </dev/null >/dev/null
installed_here=0
if grep -q ' installed$' <<< "$(dpkg-query -W -f='${Status}' tallyman 2>/dev/null)"; then
  fail "dpkg still shows tallyman installed"
fi
for path in /usr/share/doc/tallyman /usr/share/lintian/overrides/tallyman \
            /usr/share/bash-completion/completions/tallyman; do
  [ ! -e "$path" ] || fail "$path is still there after dpkg -r"
done
for program in $programs; do
  for path in "/usr/bin/$program" "/usr/share/man/man1/$program.1.gz"; do
    [ ! -e "$path" ] || fail "$path is still there after dpkg -r"
  done
done
hash -r
! command -v tallyman >/dev/null || fail "tallyman is still found as $(command -v tallyman)"
ok "removed: the programs, their manual pages and /usr/share/doc/tallyman are gone"
echo "package-check: passed"
