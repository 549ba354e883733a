#!/usr/bin/env bash
# Wall time per day of one scenario in the sequential schedule and in the
# parallel one on 1 and 2 (or --threads N) threads, per-day tables off, the
# settings taking turns REPS times; prints the best and the median of each
# and the ratios. The best is the figure least disturbed by whatever else
# the machine runs; the median shows how much it was. The ratios are also
# taken within each turn, where the settings ran a few seconds apart, and
# their median given: it follows the machine's slow swings least.
#
# The speed-up on N threads is split in two, from the process's CPU time:
# how busy the N threads kept (CPU / (N x wall): below 1 where threads wait
# for each other or for serial work, the schedule's own loss) and how much
# more CPU the same work took on N threads than on 1 (where threads slow each
# other down through shared caches and memory, or the host gives them less).
#
#   bench/scaling.sh [--reps N] [--days D] [--threads N] [--bench PATH] S|M|L
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=8
days=5
threads=2
bench="$root/build-bench/bench/edaphon_bench"
while [ $# -gt 1 ]; do
  case "$1" in
    --reps) reps=$2; shift 2 ;;
    --days) days=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --bench) bench=$2; shift 2 ;;
    *) echo "bench/scaling.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ $# -eq 1 ] || { sed -n '2,9p' "$0"; exit 2; }
config="$root/bench/$1/run_params"
[ -x "$bench" ] || { echo "bench/scaling.sh: no benchmark at $bench (configure with -DEDAPHON_BUILD_BENCH=ON)" >&2; exit 2; }
[ -f "$config" ] || { echo "bench/scaling.sh: no scenario $config" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for _ in $(seq "$reps"); do
  for setting in "sequential 1" "parallel 1" "parallel $threads"; do
    set -- $setting
    "$bench" --days "$days" --tables off --schedule "$1" --threads "$2" "$config" |
      awk -v key="$1/$2" '/wall per day/ {wall = $NF} /CPU per day/ {cpu = $NF} END {print key, wall, cpu}' >> "$out"
  done
done
python3 - "$out" "$threads" <<'PY'
import statistics, sys
runs = {}
turns = []
cpu = []
for i, line in enumerate(open(sys.argv[1])):
    key, value, seconds = line.split()
    runs.setdefault(key, []).append(float(value))
    if i % 3 == 0:
        turns.append({})
        cpu.append({})
    turns[-1][key] = float(value)
    cpu[-1][key] = float(seconds)
n = sys.argv[2]
print(f"{'setting':<14} {'best (s/day)':>12} {'median':>8}   runs")
for key in ("sequential/1", "parallel/1", f"parallel/{n}"):
    v = runs[key]
    print(f"{key:<14} {min(v):>12.4f} {statistics.median(v):>8.4f}   " + " ".join(f"{x:.4f}" for x in v))
for label, a, b in (("parallel on 1 thread / sequential", "parallel/1", "sequential/1"),
                    (f"speed-up, 1 -> {n} threads", "parallel/1", f"parallel/{n}")):
    best = min(runs[a]) / min(runs[b])
    median = statistics.median(runs[a]) / statistics.median(runs[b])
    within = [t[a] / t[b] for t in turns]
    print(f"{label}: best {best:.2f}, median {median:.2f}, "
          f"median within turns {statistics.median(within):.2f} (" + " ".join(f"{x:.2f}" for x in within) + ")")
par = f"parallel/{n}"
busy = [c[par] / (int(n) * t[par]) for c, t in zip(cpu, turns)]
more = [c[par] / c["parallel/1"] for c in cpu]
print(f"on {n} threads: busy {statistics.median(busy):.2f} of the time (" + " ".join(f"{x:.2f}" for x in busy) +
      f"); CPU {statistics.median(more):.2f} x that on 1 thread (" + " ".join(f"{x:.2f}" for x in more) + ")")
PY
