#!/usr/bin/env bash
# Fails when clang-format (with the tree's .clang-format) would change a C++ file of the tree,
# naming each such file.
set -euo pipefail
cd "$1"
status=0
while IFS= read -r -d '' file; do
    if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file (clang-format -i $file)"
        status=1
    fi
done < <(git ls-files -z '*.cpp' '*.h')
exit "$status"
