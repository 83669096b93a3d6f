#!/usr/bin/env bash
# Runs the tests in one of two tiers.
#
#   scripts/test.sh          the plain Release build in build/ and every test
#   scripts/test.sh --deep   every test program again under AddressSanitizer and
#                            UndefinedBehaviorSanitizer (clang, build-asan/) with the fuzz targets,
#                            and the programs that run threads of their own under ThreadSanitizer
#                            (build-tsan/)
#
# Sanitized programs are split into shards that ctest runs side by side; compiles go through ccache.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

case "${1:-}" in
    "")
        scripts/build.sh
        ctest --test-dir build --output-on-failure -j"$jobs"
        exit 0
        ;;
    --deep) ;;
    *)
        echo "usage: scripts/test.sh [--deep]" >&2
        exit 2
        ;;
esac

scripts/install-deps.sh

# Optimised, with line tables only: enough for a sanitizer's report, far cheaper to compile and link
# than full debug information.
sanitized_build() {
    local dir="$1" sanitizers="$2" debug="$3"
    shift 3
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTMOOR_SANITIZE="$sanitizers" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" \
        -DVELTMOOR_BUILD_BENCHMARKS=OFF "$@"
}

CC=clang CXX=clang++ sanitized_build build-asan address,undefined -gline-tables-only -DVELTMOOR_FUZZ=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_stack_use_after_return=1:strict_init_order=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

sanitized_build build-tsan thread -g1
cmake --build build-tsan --target render_service_tests plugin_tests -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads
