#!/usr/bin/env bash
# A sweep submitted as a Slurm job array to a one-node cluster started here:
# munge, slurmctld and slurmd on this machine, on loopback, with a minimal
# configuration in a scratch directory. Every run must complete and the
# collected table must hold every run; the cluster's MaxArraySize is small, so
# the sweep must split its array. A run killed at its time limit must go on
# from its checkpoint when the sweep is submitted again; the early SIGTERM
# stops it before the limit does. Stops only the daemons it started.
# Exit 77 (skipped) when this machine cannot host them (not root, or the
# Debian packages slurm-wlm and munge missing).
set -uo pipefail

EDAPHON=${1:?usage: slurm_sweep.sh EDAPHON_BINARY SOURCE_DIR}
SOURCE=${2:?usage: slurm_sweep.sh EDAPHON_BINARY SOURCE_DIR}
EDAPHON=$(readlink -f "$EDAPHON")

# The cluster: started here, stopped when this script exits.
source "$SOURCE/tests/e2e/slurm_cluster.sh"

# The sweep: 2 temperatures x 2 replicates, 3 days each.
work_folder 3
cat > "$W/design.json" <<'JSON'
{"base": "run_params", "output": "runs", "replicates": 2, "seed": 7,
 "parameters": {"world.soil.temperature": [15, 20]}}
JSON
( cd "$W" && "$EDAPHON" sweep design.json --slurm --time 00:05:00 --mem 100M ) > "$T/sweep.log" 2>&1 \
  || fail "sweep --slurm failed: $(cat "$T/sweep.log")"
grep -q "Submitted batch job" "$T/sweep.log" || fail "nothing submitted: $(cat "$T/sweep.log")"
# 4 runs at MaxArraySize 3 (task indices 0-2, read from scontrol): two arrays.
grep -q "split into 2 arrays" "$T/sweep.log" || fail "no split: $(cat "$T/sweep.log")"
[ "$(grep -c "Submitted batch job" "$T/sweep.log")" -eq 2 ] || fail "not two submissions: $(cat "$T/sweep.log")"

# Wait, bounded, for every run's manifest to say complete.
complete=0
for _ in $(seq 1 180); do
  complete=$(grep -l '"status": "complete"' "$W"/runs/run_*/run.json 2>/dev/null | wc -l)
  [ "$complete" -eq 4 ] && break
  sleep 1
done
[ "$complete" -eq 4 ] || fail "$complete of 4 runs complete after 180 s; queue: $(squeue 2>&1)"

# Each run ran as its own array task.
tasks=$(ls "$W"/runs/slurm-*_*.out 2>/dev/null | wc -l)
[ "$tasks" -eq 4 ] || fail "expected 4 array task logs, found $tasks"

"$EDAPHON" collect "$W/runs" --output "$W/all.csv" || fail "collect failed"
header=$(head -n 1 "$W/all.csv")
[ "$header" = "run,world.soil.temperature,replicate,seed,day,species,stage,count" ] || fail "header: $header"
rows=$(($(wc -l < "$W/all.csv") - 1))
# 4 runs x 3 days x 2 species x 7 stages
[ "$rows" -eq 168 ] || fail "expected 168 rows, found $rows"

# Resubmitting a finished sweep submits nothing.
( cd "$W" && "$EDAPHON" sweep design.json --slurm ) > "$T/again.log" 2>&1 || fail "second sweep failed"
grep -q "4 already complete, 0 to run" "$T/again.log" || fail "resume: $(cat "$T/again.log")"
# A task killed at its time limit: a long fungi-only run with a checkpoint
# every 5 days, sized to outlast a 1-minute limit but to end within a few
# more minutes once resubmitted.
L="$W/long"
mkdir -p "$L"
python3 - "$SOURCE/tests/e2e/golden/run_params" "$L/run_params" <<'PY'
import json, sys
params = json.load(open(sys.argv[1]))
params["world"]["life"]["animals"] = []
params["world"]["soil"]["dimensions"].update({"width": 150, "length": 150, "depth": 10})
params["simulation"]["saveIntermidiateVolumes"] = False
params["simulation"]["runDays"] = 5
json.dump(params, open(sys.argv[2], "w"))
PY
# Sized by the processor time of a calibration run, not its wall time: a
# busy machine stretches the calibration's wall time (and the task sized from
# it then ended before its limit), while a run never takes less wall time
# than processor time.
per_day=$(python3 - "$EDAPHON" "$L/run_params" "$T/calibration" <<'PY'
import resource, subprocess, sys
status = subprocess.call([sys.argv[1], "run", sys.argv[2], "--output", sys.argv[3], "--quiet"])
if status != 0:
    sys.exit(status)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(max(0.01, (used.ru_utime + used.ru_stime) / 5))
PY
) || fail "the calibration run failed"
days=$(python3 -c "import math, sys; print(max(50, math.ceil(130 / float(sys.argv[1]))))" "$per_day")
echo "long run: $days days at about $per_day s of processor time a day"
cat > "$L/design.json" <<JSON
{"base": "run_params", "output": "runs", "replicates": 1, "seed": 3,
 "parameters": {"simulation.runDays": [$days], "simulation.checkpointPeriodicity": [5]}}
JSON
# The task asks for SIGTERM 45 s before its limit, so that the run stops
# itself (status 143, job state FAILED) rather than being stopped at the limit
# (TIMEOUT); Slurm looks at its jobs' times every half minute or so.
( cd "$L" && "$EDAPHON" sweep design.json --slurm --time 00:01:00 --signal-margin 45 --mem 500M --max-running 1 ) \
  > "$T/long.log" 2>&1 || fail "long sweep failed: $(cat "$T/long.log")"
grep -q -- "--array=0%1" "$L/runs/sweep.sbatch" || fail "throttle: $(grep array "$L/runs/sweep.sbatch")"
grep -q -- "--signal=B:TERM@45" "$L/runs/sweep.sbatch" || fail "no early signal: $(cat "$L/runs/sweep.sbatch")"
long_job=$(sed -n 's/^Submitted batch job \([0-9]*\).*/\1/p' "$T/long.log" | head -n 1)
status=""
for _ in $(seq 1 240); do
  status=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['status'])" "$L/runs/run_0000/run.json" 2>/dev/null)
  [ "$status" = "aborted" ] || [ "$status" = "complete" ] && [ -z "$(squeue -h 2>/dev/null)" ] && break
  sleep 1
done
[ "$status" = "aborted" ] || fail "the long run was not stopped at its time limit (status: ${status:-none})"
[ -f "$L/runs/run_0000/checkpoint" ] || fail "the stopped run left no checkpoint"
job_state=$(scontrol show job "$long_job" 2>&1 | grep -o "JobState=[A-Z_]*" | sort -u | tr '\n' ' ')
[ "$job_state" = "JobState=FAILED " ] || fail "the run was not stopped by the early signal: $job_state"
first=$(python3 -c "import json,sys; m=json.load(open(sys.argv[1])); print(m['started'], m['daysCompleted'])" "$L/runs/run_0000/run.json")
echo "stopped at its time limit: started, days completed = $first"

# No early signal here: on a busy machine the rest of the run may need most
# of its ten minutes.
( cd "$L" && "$EDAPHON" sweep design.json --slurm --time 00:10:00 --signal-margin 0 --mem 500M ) > "$T/long2.log" 2>&1 \
  || fail "long sweep resubmission failed: $(cat "$T/long2.log")"
for _ in $(seq 1 420); do
  status=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['status'])" "$L/runs/run_0000/run.json" 2>/dev/null)
  [ "$status" = "complete" ] && break
  sleep 1
done
[ "$status" = "complete" ] || fail "the resubmitted run did not complete (status: ${status:-none}); queue: $(squeue 2>&1)"
started=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['started'])" "$L/runs/run_0000/run.json")
[ "$started" = "${first% *}" ] || fail "the run started over ($started, first started ${first% *})"
[ "$(grep -c "Running on day 0 out of" "$L/runs/run_0000/stdout.txt")" -eq 1 ] || fail "day 0 ran twice"
[ "$(grep -c "^$((days - 1))," "$L/runs/run_0000/fungi.csv")" -ge 1 ] || fail "the last day is missing from fungi.csv"
echo "1 passed, 0 failed"
