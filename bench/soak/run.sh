#!/usr/bin/env bash
# Soak run (not in CI): one dedicated server with 10 bots over UDP for N minutes (default 30). Samples
# the server's and the bots' memory every SAMPLE seconds and reports its growth after the first
# minute, the server's load figures, and every warning or error any of them logged.
#
#   bench/soak/run.sh [MINUTES]
#   BOTS=10 MODE=retake SKILL=0.5 SAMPLE=30 PORT=27090 VELKOR_BUILD_DIR=build bench/soak/run.sh 5
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ROOT/bench/load/common.sh"

MINUTES=${1:-30}
BOTS=${BOTS:-10}
MODE=${MODE:-retake}
SKILL=${SKILL:-0.5}
SAMPLE=${SAMPLE:-30}
PORT=${PORT:-27090}
[[ "$MINUTES" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "usage: bench/soak/run.sh [MINUTES]" >&2; exit 2; }
need_binaries

OUT=${OUT:-$(mktemp -d -t velkor-soak.XXXXXX)}
mkdir -p "$OUT"
trap stop_all EXIT
trap 'stop_all; exit 130' INT TERM
export VELKOR_LOG_LEVEL=info

start_directory "$OUT"
start_server "$OUT/server.log" "$PORT" -mode "$MODE" -max $((BOTS + 2)) -stats 30 -name soak
server=$LAST_PID
wait_for_text "$OUT/server.log" "server start on port" 30
BOT_OUT=$OUT/bots.out start_bots "$OUT/bots.log" "$PORT" -count "$BOTS" -mode "$MODE" -skill "$SKILL" -print
bots=$LAST_PID
echo "soak: 1 server x $BOTS bots ($MODE) for $MINUTES min; samples every $SAMPLE s; logs in $OUT" >&2

samples=$OUT/memory.tsv
printf 'seconds\tserver_rss_kb\tbots_rss_kb\tserver_cpu_s\tbots_cpu_s\n' >"$samples"
total=$(awk -v m="$MINUTES" 'BEGIN { printf "%d", m * 60 }')
start=$(date +%s)
while :; do
  now=$(($(date +%s) - start))
  kill -0 "$server" 2>/dev/null || { echo "soak: the server stopped after $now s" >&2; break; }
  kill -0 "$bots" 2>/dev/null || { echo "soak: the bots stopped after $now s" >&2; break; }
  printf '%d\t%s\t%s\t%s\t%s\n' "$now" "$(status_kb "$server" VmRSS)" "$(status_kb "$bots" VmRSS)" \
    "$(cpu_seconds "$server")" "$(cpu_seconds "$bots")" >>"$samples"
  [ "$now" -ge "$total" ] && break
  sleep $((SAMPLE < total - now ? SAMPLE : total - now))
done
server_hwm=$(status_kb "$server" VmHWM)
stop_all

echo "soak: $MINUTES min, $BOTS bots, $MODE"
awk -F'\t' -v hwm="$server_hwm" '
  NR == 1 { next }
  { t[++n] = $1; s[n] = $2; b[n] = $3; sc[n] = $4; bc[n] = $5 }
  END {
    if (n < 2) { print "  too few samples"; exit }
    # The first minute holds start-up and the first round; growth is measured from there.
    base = 1
    for (i = 1; i <= n; i++) if (t[i] >= 60) { base = i; break }
    if (base == n) base = 1
    mins = (t[n] - t[base]) / 60
    printf "  server memory: %.1f MB at %d s, %.1f MB at %d s: %+.0f kB (%+.1f kB/min); peak %.1f MB\n",
      s[base] / 1024, t[base], s[n] / 1024, t[n], s[n] - s[base], (mins > 0 ? (s[n] - s[base]) / mins : 0), hwm / 1024
    printf "  bots memory:   %.1f MB at %d s, %.1f MB at %d s: %+.0f kB (%+.1f kB/min)\n",
      b[base] / 1024, t[base], b[n] / 1024, t[n], b[n] - b[base], (mins > 0 ? (b[n] - b[base]) / mins : 0)
    # A step after start-up settles; a leak keeps climbing: the second half shows which.
    h = int((base + n) / 2)
    printf "  second half:   server %+.0f kB, bots %+.0f kB from %d s to %d s\n", s[n] - s[h], b[n] - b[h], t[h], t[n]
    printf "  CPU:           server %.3f %% of a core, bots %.2f %% of a core in all\n",
      (sc[n] - sc[1]) * 100 / (t[n] - t[1]), (bc[n] - bc[1]) * 100 / (t[n] - t[1])
  }' "$samples"
{ grep 'stats:' "$OUT/server.log" || true; } | tail -n 1 | sed 's/^.*stats: /  last server figures: /'
for f in directory.log server.log bots.log; do
  n=$(grep -cE '\[(warning|error)\]' "$OUT/$f" || true)
  echo "  $f: $n warning or error lines"
  # Every line, with repeats counted (the time stamp and peer name dropped).
  grep -E '\[(warning|error)\]' "$OUT/$f" | sed -E 's/^\[[^]]*\] \[[^]]*\] //' | sort | uniq -c | sort -rn |
    sed 's/^/    /' || true
done
rounds=$(grep -cE '获得胜利' "$OUT/bots.out" 2>/dev/null || true)
kills=$(grep -c '\] kill: ' "$OUT/bots.out" 2>/dev/null || true)
echo "  rounds won: $rounds, kills seen: $kills (from the first bot's HUD)"
echo "  samples: $samples"
