#!/usr/bin/env bash
# Sets everything up and runs every test: the whole suite in the normal build
# and under AddressSanitizer + UndefinedBehaviorSanitizer, the tests labelled
# "concurrency" under ThreadSanitizer, and the fuzz targets for a bounded
# time. Everything it writes goes under build/: it fails when it leaves a
# file of the checkout changed or a new one behind. Exits non-zero when
# anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."

# Each changed or untracked file of a git checkout, with a hash of its
# content, so a file the developer had already changed counts as well when
# the run changes it again. Empty outside a git checkout.
checkout_state() {
  git rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
  git status --porcelain --untracked-files=all | while IFS= read -r entry; do
    printf '%s %s\n' "$entry" "$(sha1sum <"${entry:3}" 2>/dev/null | cut -c1-40)"
  done
}
checkout_before=$(checkout_state)

# What the run changed or added in the checkout, one file a line.
left_behind() {
  comm -13 <(sort <<<"$checkout_before") <(checkout_state | sort)
}

failed=()
stage() {
  local name=$1
  shift
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

checkout_unchanged() {
  local left
  left=$(left_behind)
  if [[ -n $left ]]; then
    echo "the run changed or added these files in the checkout:"
    echo "$left"
    return 1
  fi
}

finish() {
  stage "checkout left as it was" checkout_unchanged
  if ((${#failed[@]} > 0)); then
    echo "FAILED: ${failed[*]}"
    exit 1
  fi
  echo "All tests passed."
  exit 0
}

stage "set-up and builds" scripts/setup.sh default asan tsan fuzz || true
if ((${#failed[@]} > 0)); then finish; fi
stage "tests (normal build)" ctest --preset default -j2
stage "tests (ASan + UBSan)" ctest --preset asan -j2
stage "concurrency tests (TSan)" ctest --preset tsan
stage "fuzzing" scripts/run-fuzzers.sh
finish
