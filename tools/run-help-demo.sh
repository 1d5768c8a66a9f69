#!/usr/bin/env bash
# Runs the help server with a client asking it for a topic, in a build that
# holds the programs already (./run.sh builds them first, the server's
# script test uses the sanitizer build's):
#
#   tools/run-help-demo.sh <build folder> <run folder>
#
# The run folder holds everything the run reads and writes, and is kept:
# the home folder (home/: the server's reference file, the user file), the
# DDE rendezvous folder (dde/), the server's process id (vmarlok.pid), its
# control socket, its output and error output, the client's, and the
# screenshot topic.png.
#
# Steps: a server an earlier run left (its pid in vmarlok.pid) is asked to
# shut down (ended with SIGTERM when it does not); the server starts with
# its control socket; "helpdemo keyword bookmarks" asks it for the topics
# (HELP_DEMO_KEYWORD names another keyword);
# once the server is idle (the topic drawn) the screen is written to
# topic.png. When the screen is not shown on a display the script closes the
# help window itself, which the client sees closed by the server, and shuts
# the server down; when it is shown, a person closes the window. Each step
# that fails names itself, the server's error output follows, status 1.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: tools/run-help-demo.sh <build folder> <run folder>" >&2
  exit 2
fi
shown_run=$2
mkdir -p "$2" || exit 1
build=$(cd "$1" && pwd) || exit 1
run=$(cd "$2" && pwd) || exit 1

vmarlok=$build/server/vmarlok
helpdemo=$build/examples/helpdemo/helpdemo
nembractl=$build/tools/nembractl/nembractl
for program in "$vmarlok" "$helpdemo" "$nembractl"; do
  if [ ! -x "$program" ]; then
    echo "run-help-demo: $program is not built" >&2
    exit 1
  fi
done

# How long each wait may take, in seconds (a sanitizer build starts slower).
limit=${HELP_DEMO_WAIT:-60}

mkdir -p "$run/home" "$run/dde"
chmod 700 "$run/home" "$run/dde"
export HOME=$run/home
export NEMBRA_DDE_DIR=$run/dde
# A server the client would start is the build's own.
export PATH=$build/server:$PATH
unset VMARLOK_TRANSPORT NEMBRA_CLOCK

pidfile=$run/vmarlok.pid
socket=$run/control.sock
server_pid=
client_pid=

control() { "$nembractl" -t "$limit" "$socket" "$@"; }

# A step that failed: its name, the server's error output, the server and
# the client ended, status 1.
fail() {
  echo "run-help-demo: $1 failed" >&2
  if [ -s "$run/client.err" ]; then
    echo "--- the client's error output:" >&2
    cat "$run/client.err" >&2
  fi
  echo "--- the help server's error output:" >&2
  cat "$run/vmarlok.err" >&2 2>/dev/null
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null; wait "$client_pid" 2>/dev/null; fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    rm -f "$pidfile"
  fi
  exit 1
}
trap 'fail "the run (interrupted)"' INT TERM

# True while the process of the pid runs the build's server (a pid file can
# outlive its process, and the pid be handed to another program since).
is_our_server() {
  local pid=$1 exe
  [[ $pid =~ ^[1-9][0-9]{0,9}$ ]] || return 1
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 1
  [ "$exe" = "$vmarlok" ] || [ "$exe" = "$vmarlok (deleted)" ]
}

# Waits up to `limit` seconds for a process that is not this shell's child
# to end.
await_gone() {
  local pid=$1 tries=$((limit * 10))
  while [ -d "/proc/$pid" ] && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  [ ! -d "/proc/$pid" ]
}

# 1. An earlier run's server is shut down: asked through the help protocol,
# ended with SIGTERM when it does not go, killed when even that fails. A pid
# file whose process is gone (or is another program) is merely removed; a
# reference file such a server left is the new server's to replace.
if [ -e "$pidfile" ]; then
  old=$(head -c 32 "$pidfile" 2>/dev/null | tr -d '[:space:]')
  if is_our_server "$old"; then
    timeout "$limit" "$helpdemo" shutdown >/dev/null 2>&1
    if ! await_gone "$old"; then
      kill -TERM "$old" 2>/dev/null
      await_gone "$old" || { kill -KILL "$old" 2>/dev/null; await_gone "$old"; }
    fi
    is_our_server "$old" && fail "shutting down the earlier run's server (pid $old)"
  fi
  rm -f "$pidfile"
fi
rm -f "$run/topic.png" "$run/client.out" "$run/client.err"

# True while the process runs (a child that ended and was not waited for
# yet is not running).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Waits up to `limit` seconds for a condition (a command) to hold while the
# process named by the second word runs; false when it ended or the time
# ran out.
await() {
  local pid=$1 tries=$((limit * 20))
  shift
  until "$@"; do
    alive "$pid" || { "$@"; return; }
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
    tries=$((tries - 1))
  done
}

# The client's lines, each printed once as it comes.
printed=0
relay() {
  local lines
  lines=$(wc -l <"$run/client.out" 2>/dev/null || echo 0)
  if [ "$lines" -gt "$printed" ]; then
    sed -n "$((printed + 1)),${lines}p" "$run/client.out"
    printed=$lines
  fi
}
client_said() { grep -qxF "$1" "$run/client.out" 2>/dev/null; }

# 2. The server, with its control socket. It is ready once its service is
# published (the reference file) and its loop answers.
# A reference file an earlier server left is the new server's to replace:
# the server is ready once the file is a new one.
reference=$HOME/vmarlok.tmp
earlier=$(stat -c '%i %y' "$reference" 2>/dev/null)
NEMBRA_CONTROL=$socket "$vmarlok" >"$run/vmarlok.out" 2>"$run/vmarlok.err" </dev/null &
server_pid=$!
echo "$server_pid" >"$pidfile"
echo "help server: vmarlok started (pid $server_pid)"
ready() {
  local now
  now=$(stat -c '%i %y' "$reference" 2>/dev/null) && [ "$now" != "$earlier" ] && [ -s "$reference" ] && [ -S "$socket" ]
}
await "$server_pid" ready && alive "$server_pid" || fail "starting the help server"
control idle >/dev/null || fail "starting the help server (its loop does not answer)"

# 3. The client asks for the keyword and reports the window the server
# opens.
keyword=${HELP_DEMO_KEYWORD:-bookmarks}
"$helpdemo" keyword "$keyword" >"$run/client.out" 2>"$run/client.err" </dev/null &
client_pid=$!
await "$client_pid" client_said "client: window 1 opened, topics shown"
opened=$?
relay
[ "$opened" -eq 0 ] || fail "asking for the keyword \"$keyword\""

# 4. Once the server is idle the topic has been drawn: the screen is the
# picture.
control idle >/dev/null || fail "waiting for the server to draw the topic"
control screenshot "$run/topic.png" >/dev/null && [ -s "$run/topic.png" ] ||
  fail "taking the screenshot"
echo "topic drawn: $shown_run/topic.png"

# 5. Without a display the script closes the help window; with one, a
# person does.
presenting=$(control presenting) || fail "asking whether the screen is shown"
if [ "$presenting" = yes ]; then
  echo "close the help window to finish"
  while alive "$client_pid"; do sleep 0.2; done
else
  [ "$presenting" = no ] || fail "asking whether the screen is shown (answer \"$presenting\")"
  # The help window is the front one: its close box.
  windows=$(control windows) || fail "listing the server's windows"
  window=${windows%%$'\n'*}
  title=${window#* }
  title=${title% * * * * *}
  control close "$title" >/dev/null || fail "closing the help window $title"
  control idle >/dev/null || fail "closing the help window $title"
  await "$client_pid" false
  alive "$client_pid" && fail "closing the help window $title (the client did not see it closed)"
fi
wait "$client_pid"
client_status=$?
relay
client_pid=
[ "$client_status" -eq 0 ] && client_said "client: window 1 closed by the server" ||
  fail "closing the help window (the client ended with status $client_status)"

# 6. The server is asked to shut down and ends.
"$helpdemo" shutdown >>"$run/client.out" 2>>"$run/client.err" </dev/null ||
  fail "shutting the help server down"
await "$server_pid" false
wait "$server_pid"
server_status=$?
server_pid=
rm -f "$pidfile"
[ "$server_status" -eq 0 ] || fail "shutting the help server down (status $server_status)"
echo "help server: stopped"
