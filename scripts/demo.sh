#!/usr/bin/env bash
# Builds tallyman, runs it on a scratch copy of the sample board in examples/
# (drive C mapped to the copy) and shows what changed in each list.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake g++
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DTALLYMAN_TESTS=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -a examples/board "$scratch/board"

echo "\$ TALLYMAN_DRIVE_C=$scratch/board tallyman 'C:\\FD\\FD.LOG'"
# Shown through iconv: redirected, tallyman writes code page 437 bytes, as it did on DOS.
set +o pipefail
TALLYMAN_DRIVE_C="$scratch/board" build-demo/tallyman 'C:\FD\FD.LOG' | iconv -f CP437 -t UTF-8
status=${PIPESTATUS[0]}
set -o pipefail
echo
echo "(exit status $status)"
echo
echo "What changed in the lists:"
diff -ru --strip-trailing-cr examples/board "$scratch/board" | sed "s|$scratch/||" || true
