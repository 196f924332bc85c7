#!/usr/bin/env bash
# Installs what the tests need (Debian packages, when missing), builds tallyman
# and runs every test: the suite in a normal build, then again under
# AddressSanitizer and UBSan, then the fuzz targets for a bounded time and the
# static checks, and last the Debian package check.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev strace util-linux acl attr
          groff-base mandoc man-db dpkg-dev file lintian dosbox clang libclang-rt-14-dev clang-tidy
          clang-format logrotate systemd binkd)
scripts/install-packages.sh "${packages[@]}"

jobs=$(nproc)

# The tests a ctest run skipped, each with the reason it printed.
show_skips() {  # build directory
  awk '/^\[ RUN      \] / { test = $4 }
       /: Skipped$/ { getline reason; print "skipped: " test ": " reason }' \
    "$1/Testing/Temporary/LastTest.log"
}

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYMAN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
show_skips build

echo "== build and test under AddressSanitizer and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLYMAN_SANITIZE=ON -DTALLYMAN_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs")
show_skips build-asan
echo "== the suite passed under AddressSanitizer and UBSan"

echo "== fuzz targets, a bounded run each"
scripts/fuzz.sh

echo "== static checks"
scripts/static.sh

echo "== the Debian package: build, install, run, remove"
scripts/package-check.sh
