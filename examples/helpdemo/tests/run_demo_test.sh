#!/usr/bin/env bash
# The help server and the demo client run as ./run.sh runs them, against
# this build's programs: the lines printed, status 0, the topic's picture
# equal to its golden; then again over the pid and reference file of a
# server that was killed, which must change nothing.
# Usage: run_demo_test.sh <source tree> <build folder> <scratch folder>
# With NEMBRA_UPDATE_GOLDEN set the picture is written as the golden.
set -uo pipefail
tree=$1 build=$2 work=$3
golden=$tree/examples/helpdemo/tests/golden/topic.png
pngdiff=$build/tools/pngdiff/pngdiff
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
unset DISPLAY
failed=0

expected() {
  cat <<LINES
help server: vmarlok started (pid N)
client: asking for the keyword "bookmarks"
client: window 1 opened, topics shown
topic drawn: run/topic.png
client: window 1 closed by the server
help server: stopped
LINES
}

# One run: its lines (the pid left out), its status, its picture.
check_run() {
  local what=$1 out status
  out=$("$tree/tools/run-help-demo.sh" "$build" run 2>"$work/stderr")
  status=$?
  out=$(sed -E 's/\(pid [0-9]+\)$/(pid N)/' <<<"$out")
  if [ "$status" -ne 0 ] || [ "$out" != "$(expected)" ]; then
    echo "FAIL $what: status $status, lines:"
    echo "$out"
    cat "$work/stderr"
    failed=1
    return
  fi
  if [ -n "${NEMBRA_UPDATE_GOLDEN:-}" ]; then
    cp run/topic.png "$golden"
    echo "wrote $golden"
  elif ! "$pngdiff" "$golden" run/topic.png; then
    echo "FAIL $what: the topic's picture differs from $golden"
    failed=1
  fi
  [ ! -e run/vmarlok.pid ] || { echo "FAIL $what: the pid file stays"; failed=1; }
  [ ! -e run/home/vmarlok.tmp ] || { echo "FAIL $what: the reference file stays"; failed=1; }
}

check_run "the first run"

# A server killed where it stood: its pid file, reference file, control
# socket and DDE endpoint stay behind.
(
  export HOME=$work/run/home NEMBRA_DDE_DIR=$work/run/dde NEMBRA_CONTROL=$work/run/control.sock
  exec "$build/server/vmarlok" >/dev/null 2>&1
) &
killed=$!
echo "$killed" >run/vmarlok.pid
for _ in $(seq 600); do
  [ -s run/home/vmarlok.tmp ] && break
  sleep 0.05
done
[ -s run/home/vmarlok.tmp ] || { echo "FAIL: the server to kill wrote no reference file"; failed=1; }
kill -KILL "$killed"
wait "$killed" 2>/dev/null
check_run "the run over a killed server's files"

[ "$failed" -eq 0 ] && echo "the demo ran as ./run.sh runs it"
exit "$failed"
