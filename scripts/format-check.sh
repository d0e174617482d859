#!/usr/bin/env bash
# Checks that every C and C++ source the repository tracks is formatted as .clang-format says.
# Prints the files that differ and fails; rewrites nothing (`clang-format -i <file>` mends one).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" > /dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    printf 'format: %s differs from .clang-format\n' "${bad[@]}"
    exit 1
fi
echo "format: ${#files[@]} files formatted as .clang-format says"
