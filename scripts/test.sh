#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Each stage's time is printed, to keep the whole pass within CI's limit.
stage_start=$SECONDS
stage() {
  echo "== stage '$1' took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

# ccache, when present, makes a rebuild after a small change a matter of seconds.
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build -j2
stage "release build"
ctest --test-dir build --output-on-failure -j2
stage "release suite"

# Hardening: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (tests labelled "nosanitize", and the comparison
# with the reference build, are left out), then a bounded, reproducible fuzz
# run of run_params against the sanitized binary.
# -O1 with line tables only: half the compile time of -O2 -g, with the
# same findings and stack traces that name file and line.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DEDAPHON_SANITIZE=ON "${launcher[@]}"
cmake --build build-asan -j2
stage "sanitizer build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build-asan --output-on-failure -j2 -LE "nosanitize|reference"
stage "sanitizer suite"
python3 scripts/fuzz_run_params.py --binary build-asan/edaphon --seed "${FUZZ_SEED:-1}" --count "${FUZZ_COUNT:-300}" \
  --failures build-asan/fuzz-failures --known scripts/fuzz-known-failures.txt
stage "fuzz"
