#!/usr/bin/env bash
# Builds the reference commit from the git history next to the current tree,
# runs both on the same fixed-seed configurations, each in its own directory,
# and compares the whole output trees byte for byte. Any difference fails.
#
#   scripts/compare-reference.sh [--binary PATH] [--work DIR] [--keep] [NAME...]
#
#   --binary PATH  the current build's edaphon (default: build it in build/)
#   --work DIR     where the reference is built and the runs happen
#                  (default: build/reference; the reference build is reused)
#   --keep         keep the run directories for inspection
#   NAME...        only these configurations (default: all of them)
#
# Configurations: golden, golden2, golden3 (tests/e2e), example (a few days of
# examples/run_params with a fixed seed), S and M (a few days of the bench
# scenarios). Files the reference never wrote are not compared (see IGNORED).
set -euo pipefail

REFERENCE=ab5dd35
root=$(cd "$(dirname "$0")/.." && pwd)
binary=""
work="$root/build/reference"
keep=0
selected=()
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "compare-reference: unknown option $1" >&2; exit 2 ;;
    *) selected+=("$1"); shift ;;
  esac
done

# Files added after the reference; everything else must match.
IGNORED=(run.json populations.csv fungi.csv checkpoint checkpoint.bin ${EDAPHON_COMPARE_IGNORE:-})

# name | run_params relative to the source root | days (empty: as configured)
CONFIGS=(
  "golden|tests/e2e/golden/run_params|"
  "golden2|tests/e2e/golden2/run_params|"
  "golden3|tests/e2e/golden3/run_params|"
  "example|examples/run_params|15"
  "S|bench/S/run_params|5"
  "M|bench/M/run_params|3"
)

if ! git -C "$root" cat-file -e "$REFERENCE^{commit}" 2>/dev/null; then
  echo "compare-reference: the reference commit $REFERENCE is not in this clone's history." >&2
  echo "compare-reference: fetch the full history (git fetch --unshallow) and run again." >&2
  exit 1
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)

# The reference: exported once, built once, target edaphon only.
refsrc="$work/src-$REFERENCE"
refbuild="$work/build-$REFERENCE"
refbin="$refbuild/edaphon"
if [ ! -x "$refbin" ]; then
  echo "== building the reference $REFERENCE in $refbuild"
  rm -rf "$refsrc"
  mkdir -p "$refsrc"
  git -C "$root" archive "$REFERENCE" | tar -x -C "$refsrc"
  launcher=()
  if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  if ! { cmake -S "$refsrc" -B "$refbuild" -DCMAKE_BUILD_TYPE=Release -DEDAPHON_BUILD_TESTS=OFF "${launcher[@]}" &&
         cmake --build "$refbuild" -j2 --target edaphon; } > "$work/reference-build.log" 2>&1; then
    tail -20 "$work/reference-build.log" >&2
    echo "compare-reference: the reference $REFERENCE does not build (log: $work/reference-build.log)" >&2
    exit 1
  fi
fi

if [ -z "$binary" ]; then
  echo "== building the current tree in $root/build"
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j2 --target edaphon > "$work/current-build.log" 2>&1 ||
    { tail -20 "$work/current-build.log" >&2; exit 1; }
  binary="$root/build/edaphon"
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

runs=$(mktemp -d "$work/runs.XXXXXX")
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$runs"' EXIT
fi

# Writes the configuration into a run directory: days replaced when asked, and
# a fixed seed added when the file has none.
prepare() {
  local source=$1 days=$2 dir=$3
  mkdir -p "$dir"
  local text
  text=$(cat "$source")
  if [ -n "$days" ]; then
    text=$(printf '%s\n' "$text" | sed -E "s/\"runDays\"[[:space:]]*:[[:space:]]*[0-9]+/\"runDays\": $days/")
  fi
  if ! printf '%s\n' "$text" | grep -q '"randomSeed"'; then
    text=$(printf '%s\n' "$text" | sed -E 's/"simulation"[[:space:]]*:[[:space:]]*\{/"simulation": {\n    "randomSeed": 20260,/')
  fi
  printf '%s\n' "$text" > "$dir/run_params"
}

# Runs one binary in its directory; stdout/stderr stay outside the compared tree.
runIn() {
  local bin=$1 dir=$2 log=$3
  local status=0
  (cd "$dir" && "$bin" > "$log.out" 2> "$log.err" < /dev/null) || status=$?
  echo "$status"
}

excludes=()
for name in "${IGNORED[@]}"; do
  excludes+=(-x "$name")
done

failed=()
for entry in "${CONFIGS[@]}"; do
  IFS='|' read -r name file days <<< "$entry"
  if [ ${#selected[@]} -gt 0 ] && [[ ! " ${selected[*]} " == *" $name "* ]]; then
    continue
  fi
  if [ ! -f "$root/$file" ]; then
    echo "compare-reference: configuration $name: $file is missing" >&2
    failed+=("$name")
    continue
  fi
  echo "== $name ($file${days:+, $days days})"
  for side in reference current; do
    prepare "$root/$file" "$days" "$runs/$name/$side/run"
  done
  refStatus=$(runIn "$refbin" "$runs/$name/reference/run" "$runs/$name/reference/std")
  curStatus=$(runIn "$binary" "$runs/$name/current/run" "$runs/$name/current/std")
  if [ "$refStatus" != "$curStatus" ]; then
    echo "DIFFERS: $name: exit status $curStatus, reference $refStatus"
    failed+=("$name")
    continue
  fi
  if ! report=$(diff -r -q "${excludes[@]}" "$runs/$name/reference/run" "$runs/$name/current/run" 2>&1); then
    echo "DIFFERS: $name:"
    printf "%s\n" "$report" | sed -e "s#$runs/$name/##g" -e "s/^/  /" | head -40
    failed+=("$name")
    continue
  fi
  echo "   same: $(cd "$runs/$name/current/run" && find . -type f | wc -l) files"
done

if [ "$keep" -eq 1 ]; then
  echo "run directories kept in $runs"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "compare-reference: outputs differ from $REFERENCE for: ${failed[*]}" >&2
  exit 1
fi
echo "compare-reference: every output file matches $REFERENCE"
