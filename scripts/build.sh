#!/usr/bin/env bash
# Configures and builds everything (plug-ins, tool, tests, benchmarks) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
