#!/usr/bin/env bash
# Runs the timer example for real: waits for its first tick line, sends it
# SIGTERM, and expects the loop to stop and the program to exit with 0.
set -u
program=$1

coproc EXAMPLE { exec "$program" 20; }
pid=$EXAMPLE_PID
exec 3<&"${EXAMPLE[0]}"

if ! read -r -t 30 first <&3; then
  echo "no tick within 30 seconds" >&2
  kill -KILL "$pid" 2>/dev/null
  exit 1
fi
[ "$first" = "tick 1" ] || { echo "unexpected first line: $first" >&2; kill -KILL "$pid"; exit 1; }

kill -TERM "$pid"
rest=$(timeout 30 cat <&3)
wait "$pid"
status=$?

last=$(printf '%s\n' "$rest" | tail -n 1)
case "$last" in
  "stopped after "*" ticks") ;;
  *) echo "unexpected last line: $last" >&2; exit 1 ;;
esac
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
echo "timer example stopped on SIGTERM with status 0"
