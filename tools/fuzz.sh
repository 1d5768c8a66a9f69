#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
# Usage: tools/fuzz.sh [--coverage-only] <target> [libFuzzer options], e.g.
#   tools/fuzz.sh fuzz_split_command_line -max_total_time=60
# The targets are built with ASan and UBSan in build/fuzz. With
# --coverage-only they are built with the fuzzer's coverage instrumentation
# alone, in build/fuzz-cov: several times more inputs a second, for long
# campaigns; replay the corpus they grow under the sanitizers afterwards
# (the fuzzcorpus tests, or this script without the switch and -runs=0).
# The options in fuzz/<target>.options (one a line, "#" starts a comment)
# come first; options given here come after them and win.
set -euo pipefail
cd "$(dirname "$0")/.."
coverage_only=0
if [ "${1:-}" = --coverage-only ]; then
  coverage_only=1
  shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--coverage-only] <target> [libFuzzer options]" >&2; exit 2; }
tools/ensure-deps.sh fuzz
target=$1
shift
flags=(-DNEMBRA_TESTS=OFF -DNEMBRA_FUZZ=ON)
if command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
          "-DCMAKE_C_FLAGS=-fdebug-prefix-map=$PWD=." "-DCMAKE_CXX_FLAGS=-fdebug-prefix-map=$PWD=.")
  export CCACHE_BASEDIR=$PWD
fi
if [ $coverage_only = 1 ]; then
  build=build/fuzz-cov
  # -O1 with line tables: quick to build, and a finding's stack still names
  # its lines.
  flags+=(-DNEMBRA_FUZZ_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
          "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG -gline-tables-only"
          "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG -gline-tables-only")
else
  build=build/fuzz
  flags+=(-DNEMBRA_FUZZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "${NEMBRA_FUZZ_JOBS:-$(nproc)}" --target "$target"
options=()
if [ -f "fuzz/$target.options" ]; then
  while read -r line; do
    line=${line%%#*}
    for option in $line; do options+=("$option"); done
  done <"fuzz/$target.options"
fi
exec "$build/fuzz/$target" "${options[@]}" "$@"
