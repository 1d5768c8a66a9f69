#!/usr/bin/env bash
# Builds the help server and its demo client (the Release build, with debug
# information, as tools/bench.sh measures it) and runs them: the server
# "vmarlok" starts, the client "helpdemo" asks it for the topics of the
# keyword "bookmarks", the topic drawn is written to
# build/release/run/topic.png. Without a display the window is then closed
# and the server shut down; with one, it waits for a person to close the
# help window. Installs missing build tools first.
#
# build/release/run/ is kept between runs: the home folder and DDE folder
# the programs use, the server's pid (vmarlok.pid; a server an earlier run
# left is shut down first), its output and error output, the picture.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNEMBRA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vmarlok_server helpdemo nembractl >"$build/run-build.log" 2>&1 || {
  cat "$build/run-build.log" >&2
  echo "run.sh: building the help server and its client failed" >&2
  exit 1
}

exec tools/run-help-demo.sh "$build" "$build/run"
