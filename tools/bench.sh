#!/usr/bin/env bash
# Builds the benchmarks optimised (Release, the build ./run.sh makes) and
# runs them. Arguments go to the benchmark program (for example:
# --benchmark_filter=Pool).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh bench
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNEMBRA_TESTS=OFF -DNEMBRA_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target nembra_bench
exec "$build/bench/nembra_bench" "$@"
