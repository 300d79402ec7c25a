#!/usr/bin/env bash
# Fails when the tree breaks its layering:
#  - a file under src/<subsystem> includes a header of a subsystem that its
#    target does not depend on (the DEPS lists of src/*/CMakeLists.txt, with
#    what those depend on in turn, are the truth);
#  - a file outside src/platform includes a POSIX or Linux header;
#  - a file under src/ outside src/ui includes Qt.
#   check-layers.sh <source-root>
set -uo pipefail
root=${1:?usage: check-layers.sh <source-root>}
cd "$root"

declare -A direct_deps
for cmake_file in src/*/CMakeLists.txt; do
  subsystem=$(basename "$(dirname "$cmake_file")")
  # Every maplink_<name> after the DEPS keyword, up to the closing parenthesis.
  deps=$(tr '\n' ' ' <"$cmake_file" |
    grep -oE 'maplink_add_subsystem\([^)]*\)' |
    grep -oE 'DEPS[^)]*' |
    grep -oE 'maplink_[a-z]+' | sed 's/^maplink_//' | tr '\n' ' ')
  direct_deps[$subsystem]=$deps
done

# The subsystems <name> depends on, directly or through another one.
reachable() {
  local -A seen=()
  local pending=(${direct_deps[$1]}) next
  while ((${#pending[@]} > 0)); do
    next=${pending[0]}
    pending=("${pending[@]:1}")
    [[ -n ${seen[$next]:-} ]] && continue
    seen[$next]=1
    pending+=(${direct_deps[$next]:-})
  done
  echo "${!seen[@]}"
}

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

for subsystem in "${!direct_deps[@]}"; do
  allowed=" $subsystem $(reachable "$subsystem") "
  while IFS=: read -r file line text; do
    included=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$text")
    if [[ -n ${direct_deps[$included]+x} && $allowed != *" $included "* ]]; then
      fail "$file:$line: $subsystem includes a header of $included, which its target does not depend on"
    fi
  done < <(grep -rnE '^#include "[a-z]+/' "src/$subsystem" --include='*.h' --include='*.cpp')
done

posix_headers='sys/|netinet/|arpa/|net/|linux/|asm/|unistd\.h|pthread\.h|dlfcn\.h|fcntl\.h|poll\.h|netdb\.h|signal\.h|sched\.h|semaphore\.h|spawn\.h|termios\.h|dirent\.h|ifaddrs\.h|syslog\.h|pwd\.h|grp\.h|execinfo\.h|link\.h|malloc\.h'
while IFS= read -r hit; do
  fail "$hit: a POSIX or Linux header outside src/platform"
done < <(grep -rnE "^#include <($posix_headers)" src quillet tools tests bench fuzz \
           --include='*.h' --include='*.cpp' | grep -v '^src/platform/')

while IFS= read -r hit; do
  fail "$hit: Qt outside src/ui"
done < <(grep -rnE '^#include <Q' src --include='*.h' --include='*.cpp' | grep -v '^src/ui/')

if ((failures > 0)); then
  echo "layer check: $failures violation(s)"
  exit 1
fi
echo "layer check: ${#direct_deps[@]} subsystems, no violation"
