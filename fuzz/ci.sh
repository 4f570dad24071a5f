#!/usr/bin/env bash
# Reliability stage of CI, run after the normal tests:
#   1. the whole test suite in the sanitized build (fuzz/sanitize.sh), and
#      the tests of the multi-threaded parts under ThreadSanitizer
#      (fuzz/tsan.sh);
#   2. every fuzzer, built with libFuzzer and the sanitizers, for a fixed
#      number of runs with a fixed seed over its committed corpus, so that a
#      run is repeatable and takes a few minutes in all.
# New inputs a run discovers go to a scratch folder; the committed corpus is
# only read. A crash leaves its input in that folder and fails the script.
#
#   fuzz/ci.sh                 everything
#   FUZZ_RUNS=N fuzz/ci.sh     N runs per fuzzer instead of the defaults below
#   SKIP_SANITIZE=1 fuzz/ci.sh only the fuzzers
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
fuzzers=(qzml expr qzs qzss)
# Runs per fuzzer: about half a minute each on one core of a CI machine.
declare -A default_runs=([qzml]=120000 [expr]=500000 [qzs]=300000 [qzss]=60000)

if [ -z "${SKIP_SANITIZE:-}" ]; then
  "$root/fuzz/sanitize.sh" "$root/build-asan"
  "$root/fuzz/tsan.sh" "$root/build-tsan"
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz/ci.sh: clang++ is needed for the fuzzers" >&2
  exit 1
fi
build=$root/build-fuzz
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQZ_FUZZ=ON -DQZ_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs" --target "${fuzzers[@]/%/_fuzzer}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qzfuzz.XXXXXX")
for name in "${fuzzers[@]}"; do
  runs=${FUZZ_RUNS:-${default_runs[$name]}}
  echo "== ${name}_fuzzer: $runs runs, seed 1"
  mkdir -p "$scratch/$name"
  if ! "$build/fuzzers/${name}_fuzzer" -seed=1 -runs="$runs" -max_len=8192 -timeout=30 \
      -rss_limit_mb=2048 -print_final_stats=1 -dict="$root/fuzz/$name.dict" \
      -artifact_prefix="$scratch/$name/" "$scratch/$name" "$root/fuzz/corpus/$name"; then
    echo "${name}_fuzzer failed; its input is in $scratch/$name/ (crash-*, leak-*, timeout-*)." >&2
    echo "Reproduce with: $build/fuzzers/${name}_fuzzer <that file>" >&2
    exit 1
  fi
done
rm -rf "$scratch"
echo "fuzz/ci.sh: passed"
