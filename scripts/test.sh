#!/usr/bin/env bash
# Builds everything and runs every test, then builds the tests again twice, each time in a build
# of its own: with AddressSanitizer and UndefinedBehaviorSanitizer (clang, with the fuzz targets,
# which each run for a minute from their seed corpora), and with ThreadSanitizer for the programs
# that run threads of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

scripts/build.sh
ctest --test-dir build --output-on-failure -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTMOOR_SANITIZE=address,undefined -DVELTMOOR_FUZZ=ON -DVELTMOOR_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_stack_use_after_return=1:strict_init_order=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTMOOR_SANITIZE=thread -DVELTMOOR_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --target render_service_tests plugin_tests -j"$jobs"
# The bit-for-bit comparison of skipping silence runs on one thread and takes most of the time
# there; the other two builds run it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" GTEST_FILTER="-AudioPath.SkippingSilenceChangesNoBit" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R "^(render_service_tests|plugin_tests)$"
