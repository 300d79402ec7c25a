#!/usr/bin/env bash
# Keeps what the fuzzers found: merges the inputs grown under
# build/fuzz/corpus/<target> by scripts/run-fuzzers.sh into the committed
# corpus fuzz/corpus/<target>, adding only those that reach code the
# committed inputs do not. Review and commit the new files afterwards.
#   scripts/merge-fuzz-corpus.sh
set -euo pipefail
cd "$(dirname "$0")/.."

shopt -s nullglob
targets=(build/fuzz/bin/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets built: run scripts/setup.sh fuzz and scripts/run-fuzzers.sh first"
  exit 1
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  grown=build/fuzz/corpus/${name#fuzz_}
  kept=fuzz/corpus/${name#fuzz_}
  if [[ ! -d $grown ]]; then continue; fi
  mkdir -p "$kept"
  before=$(find "$kept" -type f | wc -l)
  control=build/fuzz/$name.merge
  "$target" -merge=1 -merge_control_file="$control" "$kept" "$grown" >/dev/null 2>&1 || {
    echo "$name: merge failed (see $control)"
    exit 1
  }
  rm -f "$control"
  echo "$name: $(($(find "$kept" -type f | wc -l) - before)) new inputs in $kept"
done
