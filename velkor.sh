#!/usr/bin/env bash
# Velkor's one entry point: setup, build, test, run.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libbox2d-dev libenet-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libspdlog-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format sox ccache
  # The client: SDL2 with GLES through Mesa, a CJK font, and a virtual display for the pixel tests.
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libgles-dev libegl-dev libgl1-mesa-dri
  libegl-mesa0 fonts-wqy-microhei xvfb xauth librsvg2-bin
  # The directory's shared list (the client library, and the server its tests start), and the browser
  # that loads its status page in the tests.
  libhiredis-dev redis-server chromium
  # Prometheus metrics of the server and the directory.
  prometheus-cpp-dev
)
BUILD_DIR=${VELKOR_BUILD_DIR:-build}

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "velkor.sh: installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  setup
  # Paths below the checkout hash the same in every work tree, so a second tree builds from the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    local launcher=()
    # ccache keeps rebuilds of several work trees cheap; the build works without it.
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${VELKOR_CMAKE_ARGS:-}
  fi
  # A compiler of this code takes up to ~0.7 GB: no more jobs than the free memory holds.
  local jobs avail
  jobs=$(nproc)
  avail=$(awk '/MemAvailable/ {print int($2 / 700000)}' /proc/meminfo 2>/dev/null || echo "$jobs")
  [ "${avail:-0}" -ge 1 ] && [ "$avail" -lt "$jobs" ] && jobs=$avail
  cmake --build "$BUILD_DIR" -j "$jobs"
}

run_tests() {
  build
  local log
  log=$(mktemp)
  set +e
  (cd "$BUILD_DIR" && ctest -j "$(nproc)" --output-on-failure -L 'unit|integration|e2e' "$@") | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  for label in unit integration e2e; do
    local n
    n=$(cd "$BUILD_DIR" && ctest -N -L "^${label}\$" | sed -n 's/^Total Tests: //p')
    echo "velkor.sh: ${label}: ${n:-0} tests"
  done
  grep -E 'tests passed|tests failed' "$log" | tail -n 1
  rm -f "$log"
  return "$rc"
}

# The fuzz targets in a clang build of their own (build-fuzz, or VELKOR_FUZZ_BUILD_DIR) with the
# sanitizers, each run for VELKOR_FUZZ_SECONDS (5) from its committed corpus (tests/fuzz/corpus).
fuzz() {
  setup
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  local dir=${VELKOR_FUZZ_BUILD_DIR:-build-fuzz}
  if [ ! -f "$dir/build.ninja" ]; then
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DVELKOR_FUZZ=ON -DVELKOR_SANITIZE=ON -DVELKOR_CLIENT=OFF -DVELKOR_BENCH=OFF \
      -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link "${launcher[@]}"
  fi
  cmake -S . -B "$dir" -DVELKOR_FUZZ_SECONDS="${VELKOR_FUZZ_SECONDS:-5}" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target net_message_fuzzer rpc_fuzzer
  (cd "$dir" && ctest -j 2 --output-on-failure -L '^fuzz$' "$@")
}

# The whole local match: the directory, a server registered with it (extra args go to the server) and
# enough bots for rounds to start (VELKOR_BOTS, default 5); the first bot's hints and kill feed are
# printed as they come. With a display, the velkor client joins it too, for a person to play; closing
# its window ends the match. Ctrl-C stops all of them. Logs go to $VELKOR_RUN_DIR (default a temp folder).
run_main() {
  build
  local apps="$BUILD_DIR/apps"
  # Globals: the traps run after this function has returned.
  logs="${VELKOR_RUN_DIR:-$(mktemp -d -t velkor-run.XXXXXX)}"
  pids=()
  mkdir -p "$logs"
  local mode=retake prev=
  for a in "$@"; do
    [ "$prev" = "-mode" ] && mode=$(echo "$a" | tr '[:upper:]' '[:lower:]')
    prev=$(echo "$a" | tr '[:upper:]' '[:lower:]')
  done
  stop_all() {
    trap - INT TERM EXIT
    local p
    # Bots first, so the server sees them leave; then the server (it tells the directory); then the directory.
    for p in $(printf '%s\n' "${pids[@]}" | tac); do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    echo "velkor.sh: stopped; logs in $logs"
  }
  trap 'stop_all; exit 130' INT TERM
  trap stop_all EXIT

  "$apps/velkor-directory/velkor-directory" --port 0 >"$logs/directory.out" 2>"$logs/directory.log" &
  pids+=($!)
  local url=
  for _ in $(seq 100); do
    url=$(sed -n 's|^velkor-directory listening on http://\([^ ]*\)$|\1|p' "$logs/directory.out")
    [ -n "$url" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || { cat "$logs/directory.log" >&2; return 1; }
    sleep 0.1
  done
  [ -n "$url" ] || { echo "velkor.sh: the directory did not start" >&2; return 1; }
  echo "velkor.sh: directory at http://$url"

  "$apps/velkor-server/velkor-server" -url "$url" "$@" >"$logs/server.log" 2>&1 &
  pids+=($!)
  local port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*server start on port:\([0-9]*\).*/\1/p' "$logs/server.log" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "${pids[1]}" 2>/dev/null || { cat "$logs/server.log" >&2; return 1; }
    sleep 0.1
  done
  [ -n "$port" ] || { echo "velkor.sh: the server did not start" >&2; return 1; }
  echo "velkor.sh: server ($mode) on UDP port $port, registered with the directory; logs in $logs"

  "$apps/velkor-bot/velkor-bot" -connect "127.0.0.1:$port" -count "${VELKOR_BOTS:-5}" -mode "$mode" -print \
    2>"$logs/bots.log" &
  pids+=($!)
  echo "velkor.sh: ${VELKOR_BOTS:-5} bots joined; Ctrl-C stops the match"
  local client="$apps/velkor/velkor"
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ ! -x "$client" ]; then
    local why="no display (DISPLAY and WAYLAND_DISPLAY are unset)"
    [ -x "$client" ] || why="the velkor client is not built (SDL2 missing at configure time)"
    echo "velkor.sh: $why: the bots play on their own, headless"
    # Ends when the bots do (the server went away) or on Ctrl-C.
    wait "${pids[2]}" || true
    return
  fi
  "$client" -connect "127.0.0.1:$port" -mode "$mode" >"$logs/velkor.log" 2>&1 &
  pids+=($!)
  echo "velkor.sh: velkor joined the match in its window (log: $logs/velkor.log); closing it ends the match"
  # Ends when the person closes the window, when the client loses the server, or on Ctrl-C.
  if ! wait "${pids[3]}"; then
    echo "velkor.sh: velkor ended with an error:" >&2
    grep -v '^\[' "$logs/velkor.log" | tail -n 5 >&2 || true
  fi
}

# Formats every C++ file in place; with --check, lists the files that differ and fails instead.
fmt() {
  setup
  local files
  mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
  if [ "${1:-}" = "--check" ]; then
    local bad=()
    for f in "${files[@]}"; do
      clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
    done
    if [ ${#bad[@]} -gt 0 ]; then
      printf 'velkor.sh: not formatted (run ./velkor.sh fmt): %s\n' "${bad[@]}" >&2
      return 1
    fi
    return 0
  fi
  clang-format -i "${files[@]}"
}

# Builds, then installs the binaries into PREFIX/bin, the assets into PREFIX/share/velkor/assets, the
# server's systemd unit and its environment file (docs/packaging.md). DESTDIR stages it elsewhere.
install_main() {
  if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: ./velkor.sh install PREFIX" >&2
    return 2
  fi
  local prefix=$1
  # A relative PREFIX is taken from where the script was called (OLDPWD: before its cd).
  [ "${prefix#/}" = "$prefix" ] && prefix="${OLDPWD:-$PWD}/$prefix"
  prefix=$(realpath -m "$prefix")
  build
  cmake --install "$BUILD_DIR" --prefix "$prefix" --strip
  echo "velkor.sh: installed into ${DESTDIR:-}$prefix; the unit: $prefix/lib/systemd/system/velkor-server.service"
  echo "velkor.sh: its settings: $( [ "$prefix" = /usr ] && echo /etc || echo "$prefix/etc" )/velkor/velkor-server.env"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  setup) setup ;;
  build) build ;;
  test) run_tests "$@" ;;
  run) run_main "$@" ;;
  fmt) fmt "$@" ;;
  fuzz) fuzz "$@" ;;
  install) install_main "$@" ;;
  *)
    echo "usage: ./velkor.sh setup|build|test|run|fmt|fuzz [args]" >&2
    exit 2
    ;;
esac
