#!/usr/bin/env bash
# Installs the dependencies, builds the simulator and runs the shipped example
# in examples/ (results go to examples/output/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2 --target edaphon
cd examples
../build/edaphon
echo "To have edaphon on PATH: cmake --install build (into /usr/local/bin; needs root), or"
echo "cmake --install build --prefix ~/.local and ~/.local/bin on PATH."
