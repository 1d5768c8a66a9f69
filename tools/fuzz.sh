#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
# Usage: tools/fuzz.sh <target> [libFuzzer options], for example
#   tools/fuzz.sh fuzz_split_command_line -max_total_time=60
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 <target> [libFuzzer options]" >&2; exit 2; }
tools/ensure-deps.sh fuzz
target=$1
shift
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNEMBRA_TESTS=OFF -DNEMBRA_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$target"
exec "$build/fuzz/$target" "$@"
