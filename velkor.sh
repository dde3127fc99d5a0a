#!/usr/bin/env bash
# Velkor's one entry point: setup, build, test, run.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libbox2d-dev libenet-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libspdlog-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev sox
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
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELKOR_CMAKE_ARGS:-}
  fi
  cmake --build "$BUILD_DIR" -j "$(nproc)"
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

run_main() {
  build
  exec "$BUILD_DIR/apps/velkor-server/velkor-server" "$@"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  setup) setup ;;
  build) build ;;
  test) run_tests "$@" ;;
  run) run_main "$@" ;;
  *)
    echo "usage: ./velkor.sh setup|build|test|run [args]" >&2
    exit 2
    ;;
esac
