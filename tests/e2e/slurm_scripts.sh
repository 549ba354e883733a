#!/usr/bin/env bash
# What a sweep writes into its Slurm scripts, read back by the real sbatch of
# a one-node cluster started here (tests/e2e/slurm_cluster.sh):
# - names and values holding a line break, a tab or a NUL byte are refused
#   (status 255, naming the member or option) and no script is written;
# - a sweep folder and Slurm values holding spaces, quotes, "#", "$( )" and
#   "--chdir=/" reach Slurm as the one value they are (scontrol shows them),
#   and the tasks run without executing any of it;
# - --max-running bounds the running tasks of a split sweep as a whole.
# Exit 77 (skipped) where the daemons cannot run.
set -uo pipefail

EDAPHON=${1:?usage: slurm_scripts.sh EDAPHON_BINARY SOURCE_DIR}
SOURCE=${2:?usage: slurm_scripts.sh EDAPHON_BINARY SOURCE_DIR}
EDAPHON=$(readlink -f "$EDAPHON")

# More cores declared than this machine has, so that the throttle, not the
# node, bounds the running tasks.
SLURM_MAX_ARRAY_SIZE=3
SLURM_NODE_CPUS=8
source "$SOURCE/tests/e2e/slurm_cluster.sh"

work_folder 2
design() {  # design FILE OUTPUT [SLURM-JSON]
  python3 - "$@" <<'PY'
import json, sys
d = {"base": "run_params", "output": json.loads('"%s"' % sys.argv[2]), "replicates": 2, "seed": 5,
     "parameters": {"world.soil.temperature": [15]}}
if len(sys.argv) > 3:
    d["slurm"] = json.loads(sys.argv[3])
json.dump(d, open(sys.argv[1], "w"))
PY
}

# Control characters: refused before anything is written.
refused() {  # refused NAMED ARGS...
  local named=$1
  shift
  rm -rf "$W/bad"
  ( cd "$W" && "$EDAPHON" sweep "$@" --slurm ) > "$T/refused.log" 2>&1
  local status=$?
  [ "$status" -eq 255 ] || fail "status $status, not 255, for $*: $(cat "$T/refused.log")"
  grep -q -- "$named" "$T/refused.log" || fail "the refusal does not name $named: $(cat "$T/refused.log")"
  ! ls "$W"/bad*/*.sbatch >/dev/null 2>&1 || fail "a script was written for $*"
}
for c in '\n' '\t' '\u0000'; do
  design "$W/d.json" "bad$c--chdir=/"
  refused '"output"' d.json
  design "$W/d.json" bad "{\"time\": \"00:05:00$c#SBATCH --chdir=/\"}"
  refused 'slurm.time' d.json
  design "$W/d.json" bad "{\"extra\": [\"--comment=a${c}b\"]}"
  refused 'slurm.extra' d.json
done
design "$W/d.json" bad
refused '--sbatch' d.json "--sbatch=$(printf -- '--comment=a\nb')"
refused '--time' d.json --time "$(printf '00:05:00\t--chdir=/')"
refused '--partition' d.json --partition "$(printf 'edaphon\r')"

# Spaces and shell characters: one value each, as written.
OUT="out 'q' \$(touch stray) #1 --chdir=/tmp"
design "$W/odd.json" "$OUT" '{"time": "00:05:00", "partition": "edaphon"}'
COMMENT='hello world --chdir=/ #not a comment'
( cd "$W" && "$EDAPHON" sweep odd.json --slurm --mem 100M --sbatch="--comment=$COMMENT" ) > "$T/odd.log" 2>&1 \
  || fail "the sweep with spaces failed: $(cat "$T/odd.log")"
job=$(sed -n 's/^Submitted batch job \([0-9]*\).*/\1/p' "$T/odd.log" | head -n 1)
[ -n "$job" ] || fail "nothing submitted: $(cat "$T/odd.log")"
scontrol show job "$job" > "$T/odd.job" 2>&1
grep -q "Comment=$COMMENT *\$" "$T/odd.job" || fail "the comment is not one value: $(cat "$T/odd.job")"
grep -q "TimeLimit=00:05:00" "$T/odd.job" || fail "time limit: $(cat "$T/odd.job")"
grep -q "WorkDir=$W\$" "$T/odd.job" || fail "the job's directory moved: $(cat "$T/odd.job")"
grep -qF "StdOut=$W/$OUT/slurm-" "$T/odd.job" || fail "the task log is not in the sweep folder: $(cat "$T/odd.job")"
for _ in $(seq 1 120); do
  complete=$(grep -l '"status": "complete"' "$W/$OUT"/run_*/run.json 2>/dev/null | wc -l)
  [ "$complete" -eq 2 ] && break
  sleep 1
done
[ "$complete" -eq 2 ] || fail "$complete of 2 runs complete; queue: $(squeue 2>&1); $(cat "$W/$OUT"/slurm-* 2>&1)"
[ -z "$(find "$T" -name stray 2>/dev/null)" ] && [ ! -e /stray ] || fail "a command in a name was run"
echo "hostile values: refused or passed as one value each"

# The throttle over a split sweep: 7 runs at MaxArraySize 3 make 3 arrays;
# never more than 2 tasks run at once.
python3 - "$SOURCE/tests/e2e/golden/run_params" "$W/long_params" <<'PY'
import json, sys
params = json.load(open(sys.argv[1]))
params["world"]["life"]["animals"] = []
params["world"]["soil"]["dimensions"].update({"width": 100, "length": 100, "depth": 8})
params["simulation"]["saveIntermidiateVolumes"] = False
params["simulation"]["runDays"] = 4
json.dump(params, open(sys.argv[2], "w"))
PY
cat > "$W/throttle.json" <<'JSON'
{"base": "long_params", "output": "throttled", "replicates": 7, "seed": 11, "parameters": {}}
JSON
( cd "$W" && "$EDAPHON" sweep throttle.json --slurm --mem 100M --time 00:10:00 --max-running 2 ) > "$T/throttle.log" 2>&1 \
  || fail "the throttled sweep failed: $(cat "$T/throttle.log")"
[ "$(grep -c "Submitted batch job" "$T/throttle.log")" -eq 3 ] || fail "not three arrays: $(cat "$T/throttle.log")"
most=0
seen=0
for _ in $(seq 1 1800); do
  running=$(squeue -h -t RUNNING -o %i 2>/dev/null | wc -l)
  [ "$running" -gt "$most" ] && most=$running
  [ "$running" -gt 0 ] && seen=1
  complete=$(grep -l '"status": "complete"' "$W"/throttled/run_*/run.json 2>/dev/null | wc -l)
  [ "$complete" -eq 7 ] && [ -z "$(squeue -h 2>/dev/null)" ] && break
  sleep 0.2
done
[ "$complete" -eq 7 ] || fail "$complete of 7 throttled runs complete; queue: $(squeue 2>&1)"
[ "$seen" -eq 1 ] || fail "no task was ever seen running"
[ "$most" -le 2 ] || fail "$most tasks ran at once with --max-running 2"
echo "throttle: at most $most tasks running at once"
echo "1 passed, 0 failed"
