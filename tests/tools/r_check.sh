#!/bin/bash
# R CMD check of the R package in tools/R, on a copy: its help pages build,
# their examples run on the shipped example outputs, no error or warning.
set -euo pipefail
source_dir=$(realpath "${1:-.}")
work=$(mktemp -d /tmp/edaphon-r-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/tools/R" "$work/edaphon"
cd "$work"
R CMD build --no-build-vignettes edaphon > build.log 2>&1 || { cat build.log; exit 1; }
_R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual edaphon_*.tar.gz > check.log 2>&1 || { cat check.log; exit 1; }
grep -E "^Status" check.log
if grep -qE "^Status:.*(ERROR|WARNING)" check.log; then
  cat check.log
  exit 1
fi
