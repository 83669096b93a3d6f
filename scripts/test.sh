#!/usr/bin/env bash
# Builds everything and runs every test, then runs the render-service tests again under
# ThreadSanitizer, in a build of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTMOOR_SANITIZE=thread -DVELTMOOR_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --target render_service_tests -j"$(nproc)"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/service/render_service_tests
