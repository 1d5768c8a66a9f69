#!/usr/bin/env bash
# Builds the toolkit and runs the main job: for now, the demo program,
# which shows the entry point splitting its command line and the exit
# callbacks running newest first. Installs missing build tools first.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEMBRA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target demo

if [ $# -eq 0 ]; then
  set -- alpha "two words" "" 'C:\Help\guide.vhd'
fi
exec "$build/examples/demo/demo" "$@"
