# Sourced by the Slurm tests: starts munge, slurmctld and slurmd for a
# one-node cluster on this machine, on loopback, with a minimal configuration
# in a scratch directory $T, and stops them (and removes $T) when the test's
# shell exits. Before sourcing, a test may set SLURM_MAX_ARRAY_SIZE (default
# 3) and SLURM_NODE_CPUS (default: this machine's cores; more are declared to
# Slurm than there are, so that tasks can overlap).
# Exits 77 (skipped) when this machine cannot host the daemons (not root, or
# the Debian packages slurm-wlm and munge missing).

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the daemons need root"
for p in munged slurmctld slurmd sbatch squeue scontrol; do
  command -v "$p" >/dev/null 2>&1 || skip "$p is not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
done

T=$(mktemp -d /tmp/edaphon-slurm-XXXXXX)
chmod 755 "$T"
cleanup() {
  for f in "$T/slurmd.pid" "$T/slurmctld.pid" "$T/munged.pid"; do
    [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null
  done
  sleep 1
  for f in "$T/slurmd.pid" "$T/slurmctld.pid" "$T/munged.pid"; do
    [ -s "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null
  done
  rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$T"/*.log; do echo "--- $log"; tail -n 30 "$log"; done
  exit 1
}

# munge with its own key and socket, so a munge already running is left alone.
mkdir -p "$T/munge"
chmod 700 "$T/munge"
dd if=/dev/urandom of="$T/munge/munge.key" bs=1 count=1024 status=none
chmod 400 "$T/munge/munge.key"
munged --force --key-file="$T/munge/munge.key" --socket="$T/munge/munge.socket" \
  --pid-file="$T/munged.pid" --log-file="$T/munged.log" --seed-file="$T/munge/munge.seed" \
  || fail "munged did not start"

# Free ports on loopback for the two daemons.
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }
CTLD_PORT=$(port)
SLURMD_PORT=$(port)
NODE=$(hostname -s)
mkdir -p "$T/state" "$T/spool"
cat > "$T/slurm.conf" <<CONF
ClusterName=edaphontest
SlurmctldHost=$NODE(127.0.0.1)
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$T/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool
SlurmctldPidFile=$T/slurmctld.pid
SlurmdPidFile=$T/slurmd.pid
SlurmctldLogFile=$T/slurmctld.log
SlurmdLogFile=$T/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdTimeout=30
SlurmdParameters=config_overrides
MaxArraySize=${SLURM_MAX_ARRAY_SIZE:-3}
KillWait=5
NodeName=$NODE NodeAddr=127.0.0.1 CPUs=${SLURM_NODE_CPUS:-$(nproc)} RealMemory=1000 State=UNKNOWN
PartitionName=edaphon Nodes=$NODE Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$T/slurm.conf"

slurmctld -f "$SLURM_CONF" -i || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" || fail "slurmd did not start"
for _ in $(seq 1 60); do
  state=$(sinfo -h -o %T 2>/dev/null | head -n 1)
  [ "$state" = "idle" ] && break
  sleep 1
done
[ "${state:-}" = "idle" ] || fail "the node never became idle (state: ${state:-none})"

# The tests' work folder $W, which the jobs may write in, with the golden
# food web's run_params run for $1 days.
work_folder() {
  W="$T/work"
  mkdir -p "$W"
  chmod 777 "$W"
  python3 - "$SOURCE/tests/e2e/golden/run_params" "$W/run_params" "$1" <<'PY'
import json, sys
params = json.load(open(sys.argv[1]))
params["simulation"]["runDays"] = int(sys.argv[3])
json.dump(params, open(sys.argv[2], "w"))
PY
}
