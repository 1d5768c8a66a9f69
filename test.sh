#!/usr/bin/env bash
# Builds the toolkit with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Installs missing build tools first.
# Extra arguments go to ctest (for example: -L foundation). Tests labelled
# "slow" (the session load test) run only when an argument names them:
# ./test.sh -L slow. A test that sets no time limit of its own stops at 60 s.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-deps.sh

build=build/sanitize
# The compiler cache is shared by clones of the tree in other folders: paths
# below the tree are hashed relative to it, and debug information names the
# tree as "." (so the folder compiled in, hashed too, is the same in every
# clone, and a debugger finds the sources of the clone it runs in).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$PWD
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
            "-DCMAKE_C_FLAGS=-fdebug-prefix-map=$PWD=." "-DCMAKE_CXX_FLAGS=-fdebug-prefix-map=$PWD=.")
fi
# Warnings are errors here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNEMBRA_SANITIZE=ON -DNEMBRA_TESTS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON ${launcher[@]+"${launcher[@]}"} >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
skip=(-LE slow)
for argument in "$@"; do
  if [[ $argument == *slow* ]]; then skip=(); fi
done
ctest --output-on-failure --timeout 60 -j "$(nproc)" ${skip[@]+"${skip[@]}"} "$@"
