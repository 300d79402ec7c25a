#!/usr/bin/env bash
# Runs every fuzz target of the "fuzz" build for a bounded time each. Each
# target grows its own corpus under build/fuzz/corpus/<target>, starting from
# the committed one in fuzz/corpus/<target>, which it only reads: the
# checkout stays as it was. scripts/merge-fuzz-corpus.sh keeps what was found.
# Fails on any finding.
#   FUZZ_SECONDS=<n> scripts/run-fuzzers.sh   (default 20 seconds a target)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
shopt -s nullglob
targets=(build/fuzz/bin/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets built"
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  grown=build/fuzz/corpus/${name#fuzz_}
  seeds=fuzz/corpus/${name#fuzz_}
  mkdir -p "$grown"
  inputs=("$grown")
  # libFuzzer writes new inputs into the first folder only.
  if [[ -d $seeds ]]; then inputs+=("$seeds"); fi
  echo "--- $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build/fuzz/ "${inputs[@]}" 2>&1 | tail -n 12
done
