#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer and runs the complete test suite in that build.
# Any sanitizer report aborts the program under test, so it fails its test.
#
#   fuzz/sanitize.sh [BUILD_DIR]      (default: build-asan)
#
# JOBS (default 2) sets the build parallelism; CXX picks the compiler
# (default clang++ when present, else c++).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
jobs=${JOBS:-2}
cxx=${CXX:-$(command -v clang++ || command -v c++)}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# AddressSanitizer's redzones make stack frames several times larger than in
# the normal build, whose deep-input tests are sized for its own stack. Those
# tests run on threads with an explicit budget that already allows for the
# instrumentation (tests/support/stack_budget.h); this covers the others.
ulimit -s 65536 2>/dev/null || ulimit -s "$(ulimit -H -s)" 2>/dev/null || true

cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DQZ_SANITIZE=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
