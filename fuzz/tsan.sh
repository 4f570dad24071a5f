#!/usr/bin/env bash
# Builds the parts that compile files on several threads at once with
# ThreadSanitizer and runs their tests there: the style compilation tests run
# one and several threads over the same files, and the qzsc command-line tests
# run the instrumented qzsc in page mode over enough sheets for several
# threads. Any report fails the test.
#
#   fuzz/tsan.sh [BUILD_DIR]      (default: build-tsan)
#
# JOBS (default 2) sets the build parallelism; CXX picks the compiler
# (default clang++ when present, else c++).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
jobs=${JOBS:-2}
cxx=${CXX:-$(command -v clang++ || command -v c++)}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:abort_on_error=1}

cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DQZ_SANITIZE_THREADS=ON
cmake --build "$build" -j "$jobs" --target qzsc qzss_tests qzcomm_tests
"$build/comm/qzcomm_tests" --gtest_brief=1
"$build/qzss/qzss_tests" --gtest_brief=1
echo "fuzz/tsan.sh: passed"
