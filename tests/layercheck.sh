#!/usr/bin/env bash
# The layer check (scripts/layers.sh) on a copy of the tree: it passes as the
# tree is, fails on each planted break of the table with a line that names
# it, and takes no comment, string, member call or longer name for a system
# call.
# Usage: tests/layercheck.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: layercheck.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program's folders, as static.sh names them.
read -r -a folders < <(sed -n 's/^program_dirs=(\(.*\))$/\1/p' "$source_dir/scripts/static.sh")
[ ${#folders[@]} -gt 0 ] || { echo "no program_dirs in scripts/static.sh"; exit 1; }

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts" "$work/tree/doc"
  cp "$source_dir/scripts/layers.sh" "$work/tree/scripts/"
  cp "$source_dir/doc/DESIGN.md" "$work/tree/doc/"
  for folder in "${folders[@]}"; do cp -r "$source_dir/$folder" "$work/tree/"; done
}

failed=0
run_check() { "$work/tree/scripts/layers.sh" "${folders[@]}" 2>&1; }

fresh_copy
if ! output=$(run_check); then
  echo "the tree as it is fails the layer check:"
  printf '%s\n' "$output"
  failed=1
fi

# Each case: what is planted (a shell command run in the copy), and a text the
# check's output must hold; the check must fail.
# shellcheck disable=SC2016 # the backticks are the table's, not the shell's
cases=(
  'sed -i "0,/^#include \"/s||#include \"driver/screens.h\"\n#include \"|" count/bumpline.cc'
  'count/bumpline.cc:2: includes driver/screens.h, which the layer table does not let count/ include'

  'printf "#include \"check/verdict.h\"\n" >> top/ranking.h'
  'includes check/verdict.h, which the layer table does not let top/ include'

  'printf "#include \"tests/support/temp_dir.h\"\n" >> probe/exist.cc'
  'includes tests/support/temp_dir.h, which the layer table does not let probe/ include'

  'printf "void Planted(int fd) { char c; (void)::read(fd, &c, 1); }\n" >> scan/splitpath.cc'
  'calls read(): the layer table lets no file of scan/ call the system'

  'printf "void Planted() { std::rename(\"a\", \"b\"); }\n" >> count/tempname.cc'
  'calls rename(): the layer table lets no file of count/ call the system'

  'printf "void Planted() { (void)!write(2, \"x\", 1); }\n" >> fail/fatal.cc'
  'calls write(): the layer table lets only fail/context.cc, fail/memory.cc of fail/ call the system'

  'mv dosfs/nowait.h dosfs/nonblocking.h'
  'the file index lists dosfs/nowait.h, which is not there'

  'mv dosfs/nowait.h dosfs/nonblocking.h'
  'the file index does not list dosfs/nonblocking.h'

  'mv count/bumplist.h count/rewritelist.h'
  'row scan/ allows count/bumplist.h, which is not there'

  'sed -i "s/^| \`probe\/\` |/| \`probes\/\` |/" doc/DESIGN.md'
  'the layer table has no row for probe/'
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  fresh_copy
  (cd "$work/tree" && eval "${cases[i]}")
  if output=$(run_check); then
    echo "passed with: ${cases[i]}"
    failed=1
  elif ! grep -qF -- "${cases[i + 1]}" <<<"$output"; then
    echo "with: ${cases[i]}"
    echo "expected a line holding: ${cases[i + 1]}"
    printf 'got:\n%s\n' "$output"
    failed=1
  fi
done

# Code that only looks like a system call: never compiled, only read.
fresh_copy
cat >>"$work/tree/scan/splitpath.cc" <<'EOF'
// A comment may say open(path) or close(fd).
inline int PlantedUse(Planted& p, Planted* q) {
  const char* text = "write(2, x, 1) and \"close(fd)\"";
  const char quote = '"';
  (void)text;
  (void)quote;
  return p.read(1) + q->read(2) + p.ReadFile(3) + sizeof("stat(");
}
EOF
if ! output=$(run_check); then
  echo "took code that only looks like a system call for one:"
  printf '%s\n' "$output"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "layer check: every planted break found, nothing else"
exit "$failed"
