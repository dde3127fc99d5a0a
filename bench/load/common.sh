# Shared by the load and soak runs: starting the directory, servers and bot processes on this machine
# (loopback only), reading their CPU and memory from /proc, and stopping everything they started.
# Sourced, not run. Needs ROOT set to the repository.

BUILD=${VELKOR_BUILD_DIR:-$ROOT/build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
APPS="$BUILD/apps"
export VELKOR_ASSETS=${VELKOR_ASSETS:-$ROOT/assets}
CLK_TCK=$(getconf CLK_TCK)

ALL_PIDS=()

need_binaries() {
  local b
  for b in velkor-directory velkor-server velkor-bot; do
    [ -x "$APPS/$b/$b" ] || { echo "missing $APPS/$b/$b: build first (./velkor.sh build)" >&2; exit 1; }
  done
}

# Stops what this run started, newest first (bots leave before their server), and waits for them.
stop_all() {
  local i
  for ((i = ${#ALL_PIDS[@]} - 1; i >= 0; i--)); do kill -TERM "${ALL_PIDS[$i]}" 2>/dev/null || true; done
  for ((i = ${#ALL_PIDS[@]} - 1; i >= 0; i--)); do wait "${ALL_PIDS[$i]}" 2>/dev/null || true; done
  ALL_PIDS=()
}

# start_directory LOGDIR: sets DIRECTORY_URL (host:port/prefix).
start_directory() {
  "$APPS/velkor-directory/velkor-directory" --port 0 >"$1/directory.out" 2>"$1/directory.log" &
  ALL_PIDS+=($!)
  local _
  DIRECTORY_URL=
  for _ in $(seq 100); do
    DIRECTORY_URL=$(sed -n 's|^velkor-directory listening on http://\([^ ]*\)$|\1|p' "$1/directory.out")
    [ -n "$DIRECTORY_URL" ] && return 0
    sleep 0.1
  done
  echo "the directory did not start; see $1/directory.log" >&2
  exit 1
}

# start_server LOG PORT ARGS...: sets LAST_PID.
start_server() {
  local log=$1 port=$2
  shift 2
  "$APPS/velkor-server/velkor-server" -port "$port" -url "$DIRECTORY_URL" "$@" >"$log" 2>&1 &
  LAST_PID=$!
  ALL_PIDS+=($LAST_PID)
}

# wait_for_text FILE TEXT SECONDS
wait_for_text() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no \"$2\" in $1 after $3 s" >&2
  return 1
}

# start_bots LOG PORT ARGS...: sets LAST_PID; standard output (what -print echoes) goes to $BOT_OUT.
start_bots() {
  local log=$1 port=$2
  shift 2
  "$APPS/velkor-bot/velkor-bot" -connect "127.0.0.1:$port" "$@" >"${BOT_OUT:-/dev/null}" 2>"$log" &
  LAST_PID=$!
  ALL_PIDS+=($LAST_PID)
}

# CPU seconds (user + system) a process has used so far.
cpu_seconds() {
  awk -v tck="$CLK_TCK" '{ sub(/^.*\) /, ""); printf "%.3f\n", ($12 + $13) / tck }' "/proc/$1/stat" 2>/dev/null || echo 0
}

# A /proc/PID/status field in kB (VmRSS, VmHWM).
status_kb() {
  awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}
