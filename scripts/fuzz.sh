#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and
# runs them all at once, each for FUZZ_SECONDS (60 unless told) on a copy of
# its seed corpus with the keyword dictionary. A crash, a leak, a hang, a
# broken property or an exit of the program fails the run; the input that did
# it is kept under the work directory and its target's log is shown.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build-fuzz}
work=${FUZZ_WORK:-$build/runs}
targets=(linereader markedlines checkline bumpline dospath copylist listscan toplist binkdlog gunzip)

echo "== fuzz: build the targets with clang"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALLYMAN_FUZZ=ON -DTALLYMAN_TESTS=OFF -DTALLYMAN_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

echo "== fuzz: ${#targets[@]} targets for ${seconds}s each, in parallel"
rm -rf "$work"
pids=()
for target in "${targets[@]}"; do
  dir=$work/$target
  mkdir -p "$dir/corpus" "$dir/tmp"
  cp fuzz/corpus/"$target"/* "$dir/corpus/"
  TMPDIR=$dir/tmp "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -dict=fuzz/log.dict \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" \
    "$dir/corpus" >"$dir/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    # The last status line holds the executions, coverage (cov) and features (ft).
    echo "fuzz_$target passed: $(grep -E '^#[0-9]+' "$work/$target/log" | tail -n 1)"
  else
    failed=1
    echo "fuzz_$target FAILED; its log ends:"
    tail -n 60 "$work/$target/log"
    ls "$work/$target"/crash-* "$work/$target"/leak-* "$work/$target"/timeout-* \
      "$work/$target"/oom-* 2>/dev/null || true
  fi
done
[ "$failed" -eq 0 ] && echo "== fuzz: all targets passed"
exit "$failed"
