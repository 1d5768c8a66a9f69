#!/usr/bin/env bash
# Builds the toolkit with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Installs missing build tools first.
# Extra arguments go to ctest (for example: -L foundation).
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-deps.sh

build=build/sanitize
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNEMBRA_SANITIZE=ON -DNEMBRA_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
