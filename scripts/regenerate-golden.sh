#!/usr/bin/env bash
# Regenerates the expected files of the golden regression test from the
# current build. Run it only when a change of results is intended, and say
# why in the commit that updates tests/e2e/golden/expected.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target edaphon
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/e2e/golden/run_params "$work/run_params"
(cd "$work" && "$OLDPWD/build/edaphon" >/dev/null)
rm -rf tests/e2e/golden/expected
# The manifest holds times and the build's commit; it and the tidy tables
# are checked against the other files, not stored.
rm -f "$work/output/run.json" "$work/output/populations.csv" "$work/output/fungi.csv"
cp -r "$work/output" tests/e2e/golden/expected
echo "Expected files regenerated in tests/e2e/golden/expected"
