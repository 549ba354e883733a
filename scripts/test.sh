#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time is printed (wall clock, and the processor time of its
# processes), to keep the whole pass within CI's limit.
# `times` must run in this shell (in a subshell it counts only the subshell):
# its second line is the user and system time of every finished child.
stage_start=$SECONDS
stage_cpu=0
stage_times=$(mktemp)
slurm_pid=""
# Whatever ends this script, a Slurm test still running stops its own daemons first.
finish() {
  if [ -n "$slurm_pid" ]; then wait "$slurm_pid" 2>/dev/null || true; fi
  rm -f "$stage_times"
}
trap finish EXIT
stage() {
  local cpu
  times > "$stage_times"
  cpu=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } } END { printf "%.0f", s }' "$stage_times")
  echo "== stage '$1' took $((SECONDS - stage_start)) s ($((cpu - stage_cpu)) s of processor time)"
  stage_start=$SECONDS
  stage_cpu=$cpu
}

bash scripts/install-deps.sh
stage "dependencies"

# ccache, when present, makes a rebuild after a small change a matter of seconds.
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build -j2
stage "release build"
# Tests labelled "sanitized" drive the binary from Python, R, node or the
# Slurm daemons and hold no C++ of their own: they run once, in the sanitizer
# suite, where the binary they drive is watched.
ctest --test-dir build --output-on-failure -j2 -LE sanitized
stage "release suite"

# The parallel schedule's tests under ThreadSanitizer, with the pool's that
# threads share: only the core and those executables are built, at -O1, and
# only those tests run.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DEDAPHON_THREAD_SANITIZE=ON "${launcher[@]}"
cmake --build build-tsan -j2 --target ParallelTests NumericsTests
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
ctest --test-dir build-tsan --output-on-failure -j2 -L parallel
ctest --test-dir build-tsan --output-on-failure -R '^Pool\.'
unset TSAN_OPTIONS
stage "thread sanitizer"

# Hardening: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (tests labelled "nosanitize", and the comparison
# with the reference build, are left out), then a bounded, reproducible fuzz
# run of run_params and one of checkpoint sections against the sanitized binary.
# -O1 with line tables only: half the compile time of -O2 -g, with the
# same findings and stack traces that name file and line.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DEDAPHON_SANITIZE=ON "${launcher[@]}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The Slurm test takes minutes of wall clock (its long run must outlast a real
# time limit): it starts as soon as the sanitized binary exists and runs beside
# the rest of the build and suite. Its result is collected at the end, and
# fails the pass like any other.
cmake --build build-asan -j2 --target edaphon
slurm_log=build-asan/slurm-sweep.log
ctest --test-dir build-asan --output-on-failure -R '^SlurmSweep$' > "$slurm_log" 2>&1 &
slurm_pid=$!
cmake --build build-asan -j2
stage "sanitizer build"
ctest --test-dir build-asan --output-on-failure -j2 -LE "nosanitize|reference" -E '^SlurmSweep$'
stage "sanitizer suite"
python3 scripts/fuzz_run_params.py --binary build-asan/edaphon --seed "${FUZZ_SEED:-1}" --count "${FUZZ_COUNT:-300}" \
  --failures build-asan/fuzz-failures --known scripts/fuzz-known-failures.txt
python3 scripts/fuzz_checkpoint.py --binary build-asan/edaphon --seed "${FUZZ_SEED:-1}" --failures build-asan/fuzz-failures
stage "fuzz"
slurm_status=0
wait "$slurm_pid" || slurm_status=$?
slurm_pid=""
cat "$slurm_log"
stage "Slurm test (the rest of its wait)"
if [ "$slurm_status" -ne 0 ]; then
  echo "The Slurm test failed (its output is above, and in $slurm_log)." >&2
  exit "$slurm_status"
fi
