#!/usr/bin/env bash
# Regenerates the expected files of the golden regression tests from the
# current build. Run it only when a change of results is intended, and say
# why in the commit that updates tests/e2e/<golden>/expected.
#
#   scripts/regenerate-golden.sh [--binary PATH] [golden golden2 golden3 ...]
#
# --binary runs another build instead (for example the reference built by
# scripts/compare-reference.sh in build/reference/build-ab5dd35/edaphon).
set -euo pipefail
cd "$(dirname "$0")/.."
binary=""
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    *) names+=("$1"); shift ;;
  esac
done
if [ ${#names[@]} -eq 0 ]; then
  names=(golden golden2 golden3)
fi
if [ -z "$binary" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j2 --target edaphon
  binary="$PWD/build/edaphon"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${names[@]}"; do
  golden="tests/e2e/$name"
  mkdir -p "$work/$name"
  cp "$golden/run_params" "$work/$name/run_params"
  (cd "$work/$name" && "$binary" >/dev/null)
  rm -rf "$golden/expected"
  # The manifest holds times and the build's commit; it and the tidy tables
  # are checked against the other files, not stored.
  rm -f "$work/$name/output/run.json" "$work/$name/output/populations.csv" "$work/$name/output/fungi.csv"
  cp -r "$work/$name/output" "$golden/expected"
  echo "Expected files regenerated in $golden/expected"
done
