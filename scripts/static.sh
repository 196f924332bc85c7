#!/usr/bin/env bash
# Static checks: the layer table of doc/DESIGN.md on the program's includes
# and system calls (scripts/layers.sh), clang-tidy with the committed
# .clang-tidy on the program's sources, and clang-format (.clang-format) on
# the sources, the fuzz targets and the tests. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${STATIC_BUILD:-build-tidy}
program_dirs=(driver console scan count probe fail dosfs cpu check top binkd)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
format=$(command -v clang-format-14 || command -v clang-format)

echo "== static: the layer table on the program's includes and system calls"
scripts/layers.sh "${program_dirs[@]}"

echo "== static: clang-tidy on the program's sources"
# The compile commands of a clang build, so that clang-tidy reads the flags it knows.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DTALLYMAN_TESTS=OFF -DTALLYMAN_WERROR=ON >/dev/null
sources=()
for dir in "${program_dirs[@]}"; do
  for file in "$dir"/*.cc; do
    [[ $file == *_test.cc ]] || sources+=("$file")
  done
done
status=0
printf '%s\n' "${sources[@]}" | xargs -P"${STATIC_JOBS:-$(nproc)}" -n1 "$tidy" -p "$build" --quiet \
  >"$build/clang-tidy.log" 2>&1 || status=$?
grep -v -E '^[0-9]+ warnings? generated\.$' "$build/clang-tidy.log" || true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems (above)"
  exit 1
fi
echo "clang-tidy: ${#sources[@]} sources clean"

echo "== static: clang-format on the sources, the fuzz targets and the tests"
files=()
for dir in "${program_dirs[@]}" fuzz tests tests/support; do
  for file in "$dir"/*.cc "$dir"/*.h; do
    [ -e "$file" ] && files+=("$file")
  done
done
"$format" --dry-run -Werror "${files[@]}"
echo "clang-format: ${#files[@]} files formatted"
