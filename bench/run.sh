#!/usr/bin/env bash
# Runs the benchmark on the reference commit and on the current tree, one
# after the other on the same scenarios, and prints a before/after table.
#
#   bench/run.sh [--reference COMMIT] [--large] [--days-S N] [--days-M N] [--days-L N] [scenario...]
#
# --reference COMMIT compares with another commit than ab5dd35 (for example
# the previous release, to see a round's gain or loss).
# Scenarios are bench/S, bench/M (default) and bench/L (--large, or name it;
# the reference needs about an hour and 5 GB for a few days of L). The
# reference is exported from the git history and built once under
# build/reference; the current tree is built in build-bench.
set -euo pipefail

REFERENCE=ab5dd35
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/reference"
declare -A days=([S]=10 [M]=3 [L]=2)
scenarios=()
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) REFERENCE=$2; shift 2 ;;
    --large) scenarios+=(L); shift ;;
    --days-S|--days-M|--days-L) days[${1#--days-}]=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    S|M|L) scenarios+=("$1"); shift ;;
    *) echo "bench/run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ ${#scenarios[@]} -eq 0 ] || [ "${scenarios[*]}" = "L" ]; then
  scenarios=(S M "${scenarios[@]}")
fi

if ! git -C "$root" cat-file -e "$REFERENCE^{commit}" 2>/dev/null; then
  echo "bench/run.sh: the reference commit $REFERENCE is not in this clone's history (git fetch --unshallow)." >&2
  exit 1
fi

mkdir -p "$work"
refsrc="$work/src-$REFERENCE"
refbuild="$work/build-$REFERENCE"
refbench="$work/edaphon_bench-$REFERENCE"
log="$work/bench-build.log"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
: > "$log"
if [ ! -f "$refsrc/CMakeLists.txt" ]; then
  rm -rf "$refsrc"
  mkdir -p "$refsrc"
  git -C "$root" archive "$REFERENCE" | tar -x -C "$refsrc"
fi
echo "building the reference core and its benchmark ($refbuild)" >&2
{
  cmake -S "$refsrc" -B "$refbuild" -DCMAKE_BUILD_TYPE=Release -DEDAPHON_BUILD_TESTS=OFF "${launcher[@]}" &&
    cmake --build "$refbuild" -j2 --target edaphon_core
} >> "$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
# The same benchmark source, compiled against the reference's core.
g++ -std=c++17 -O3 -DNDEBUG -DEDAPHON_BENCH_REFERENCE -I"$refsrc/src" "$root/bench/edaphon_bench.cpp" \
  "$refbuild/libedaphon_core.a" -lboost_filesystem -lboost_system -lcrypto -o "$refbench" >> "$log" 2>&1 ||
  { tail -20 "$log" >&2; exit 1; }

echo "building the current benchmark (build-bench)" >&2
{
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DEDAPHON_BUILD_TESTS=OFF \
    -DEDAPHON_BUILD_BENCH=ON "${launcher[@]}" &&
    cmake --build "$root/build-bench" -j2 --target edaphon_bench
} >> "$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
curbench="$root/build-bench/bench/edaphon_bench"

value() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$2"; }
fmt() { awk -v v="$1" -v d="$2" 'BEGIN { if (v == "") print "-"; else printf "%.*f\n", d, v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.1f×\n", a / b }'; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '\n| scenario | figure | reference %s | current | reference / current |\n|---|---|---|---|---|\n' "$REFERENCE"
for s in "${scenarios[@]}"; do
  n=${days[$s]}
  echo "running $s for $n days: reference" >&2
  "$refbench" --tsv --days "$n" "$root/bench/$s/run_params" > "$out/ref-$s"
  echo "running $s for $n days: current, tables on and off" >&2
  "$curbench" --tsv --days "$n" --tables both "$root/bench/$s/run_params" > "$out/cur-$s"
  r="$out/ref-$s"
  c="$out/cur-$s"
  row() {  # label key decimals [current key]
    local a b
    a=$(value "$2" "$r")
    b=$(value "${4:-$2}" "$c")
    printf '| %s | %s | %s | %s | %s |\n' "$s ($(fmt "$(value initial_animals "$c")" 0) animals, $n days)" "$1" \
      "$(fmt "$a" "$3")" "$(fmt "$b" "$3")" "$(ratio "$a" "$b")"
  }
  row "world build CPU (s)" build_cpu_s 2
  row "CPU per day (s)" cpu_per_day_s 3
  row "wall per day (s)" wall_per_day_s 3
  row "CPU per animal-day (ns)" ns_per_animal_day 0
  row "CPU per animal-day, current with tables off (ns)" ns_per_animal_day 0 off_ns_per_animal_day
  row "CPU per movement step (ns)" ns_per_step 0
  row "CPU per offspring (µs)" us_per_offspring 1
  row "peak memory (MB)" peak_rss_mb 0
  row "bytes per animal after build" bytes_per_initial_animal 0
  row "share of CPU in the animal tables" tables_share 2
done
