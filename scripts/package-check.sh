#!/usr/bin/env bash
# Builds the Debian package, installs it into this machine with dpkg -i, runs
# /usr/bin/tallyman on a scratch copy of the sample board the package ships,
# checks the lists against examples/expected/ and the manual page, and
# removes the package again with dpkg -r. The package never stays installed:
# an exit trap removes it whatever happens.
#
# Installing needs root: as another user the package is built and its
# contents are checked, and the install is skipped with a message.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

build=build-package
scratch=$(mktemp -d)
installed_here=0

clean_up() {
  local status=$?
  if [ "$installed_here" -eq 1 ] && dpkg-query -W -f='${Status}' tallyman 2>/dev/null | grep -q ' installed$'; then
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
rm -f "$build"/tallyman_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
arch=$(dpkg --print-architecture)
deb="$build/tallyman_1.06_${arch}.deb"
[ -f "$deb" ] || fail "no $deb after cpack -G DEB"
ok "built $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tallyman ] || fail "Package is $(field Package)"
[ "$(field Version)" = 1.06 ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
depends=$(field Depends)
for lib in libc6 libstdc++6 libgcc-s1; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
ok "control fields: tallyman 1.06 $arch, section utils, depends $depends"

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for path in ./usr/bin/tallyman ./usr/share/man/man1/tallyman.1.gz ./usr/share/doc/tallyman/README.md \
            ./usr/share/doc/tallyman/examples/board/FD/FD.LOG; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
ok "contents: /usr/bin/tallyman, the manual page, README and sample board"

echo "== cmake --install into a staging directory"
DESTDIR="$scratch/stage" cmake --install "$build" >/dev/null
[ -x "$scratch/stage/usr/bin/tallyman" ] || fail "cmake --install put no bin/tallyman"
[ -f "$scratch/stage/usr/share/man/man1/tallyman.1" ] || fail "cmake --install put no share/man/man1/tallyman.1"
ok "cmake --install: bin/tallyman and share/man/man1/tallyman.1"

if [ "$(id -u)" -ne 0 ]; then
  echo "package-check: install, run and removal skipped: dpkg -i needs root (run as root, as CI does)"
  exit 0
fi

# One check at a time on this machine: two would install and remove the same package.
exec 9>/tmp/tallyman-package-check.lock
flock 9

if dpkg-query -W -f='${Status}' tallyman 2>/dev/null | grep -q ' installed$'; then
  fail "tallyman is installed on this machine already; this check does not touch it (dpkg -r tallyman first)"
fi
[ ! -e /usr/bin/tallyman ] || fail "/usr/bin/tallyman exists and belongs to no package; this check does not overwrite it"

echo "== dpkg -i"
installed_here=1
DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" </dev/null >/dev/null
dpkg-query -W -f='${Status} ${Version}' tallyman | grep -qx 'install ok installed 1.06' \
  || fail "dpkg does not show tallyman 1.06 installed"
[ "$(command -v tallyman)" = /usr/bin/tallyman ] || fail "tallyman is not found as /usr/bin/tallyman"
ok "installed: $(dpkg-query -W -f='${Package} ${Version} ${Architecture}' tallyman), $(command -v tallyman)"

echo "== /usr/bin/tallyman on a copy of the sample board"
cp -a /usr/share/doc/tallyman/examples/board "$scratch/board"
diff -r "$repo/examples/board" "$scratch/board" >/dev/null || fail "the installed sample board differs from examples/board"
status=0
TALLYMAN_DRIVE_C="$scratch/board" /usr/bin/tallyman 'C:\FD\FD.LOG' </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status: $(tr -d '\r' <"$scratch/out" | tail -n 3)"
[ ! -s "$scratch/err" ] || fail "output on standard error: $(cat "$scratch/err")"
grep -q 'TALLYMAN Downloadtallier Version 1.06. Adapts FILES.BBS' "$scratch/out" || fail "no sign-on box"
tail -n +9 "$scratch/out" | cmp -s - "$repo/examples/expected/echo.txt" \
  || fail "echo lines differ from examples/expected/echo.txt: $(tail -n +9 "$scratch/out" | tr -d '\r')"
for list in FILES/UTIL/FILES.BBS FILES/GAMES/files.bbs; do
  cmp -s "$scratch/board/$list" "$repo/examples/expected/$list" \
    || fail "$list differs from examples/expected/$list: $(diff "$repo/examples/expected/$list" "$scratch/board/$list" | tr -d '\r')"
done
leftover=$(find "$scratch/board" -iname 'files.$$$' -o -ipath '*/DOCS/files.bbs')
[ -z "$leftover" ] || fail "left behind: $leftover"
ok "exit status 0; echo lines and both lists byte for byte as examples/expected/; no FILES.\$\$\$ left, no list made for DOCS"

echo "== the manual page"
page=$(man -w tallyman)
[ "$page" = /usr/share/man/man1/tallyman.1.gz ] || fail "man -w tallyman gives '$page'"
MANWIDTH=80 man --warnings -P cat tallyman </dev/null >"$scratch/man.txt" 2>"$scratch/man.err"
[ ! -s "$scratch/man.err" ] || fail "man reports: $(cat "$scratch/man.err")"
grep -q 'tallyman - count the files FrontDoor sent on request' "$scratch/man.txt" || fail "the page has no NAME line"
grep -q 'TALLYMAN_DRIVE_C=/srv/bbs' "$scratch/man.txt" || fail "the page has no drive example"
ok "man tallyman renders $page without warnings ($(wc -l <"$scratch/man.txt") lines)"

echo "== dpkg -r"
dpkg -r tallyman </dev/null >/dev/null
installed_here=0
if dpkg-query -W -f='${Status}' tallyman 2>/dev/null | grep -q ' installed$'; then
  fail "dpkg still shows tallyman installed"
fi
for path in /usr/bin/tallyman /usr/share/man/man1/tallyman.1.gz /usr/share/doc/tallyman; do
  [ ! -e "$path" ] || fail "$path is still there after dpkg -r"
done
hash -r
! command -v tallyman >/dev/null || fail "tallyman is still found as $(command -v tallyman)"
ok "removed: /usr/bin/tallyman, the manual page and /usr/share/doc/tallyman are gone"
echo "package-check: passed"
