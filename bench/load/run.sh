#!/usr/bin/env bash
# Load run: K dedicated servers on this machine, each with its own bot process of 10 bots over UDP on
# loopback, all registered with one directory. After a warm-up it measures each server for a while and
# prints CPU per match (per fixed step and as a share of one core), missed fixed steps, memory and
# traffic per client. Not a test; figures only.
#
#   bench/load/run.sh [K]          K servers (default 1)
#   DURATION=60 WARMUP=30 BOTS=10 MODE=retake SKILL=0.5 BASE_PORT=27100 VELKOR_BUILD_DIR=build bench/load/run.sh 10
#   SYSCALLS=10 bench/load/run.sh    after the window, count the first server's system calls for 10 s
#                                     (strace; slows that server, so its CPU figure is taken before)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ROOT/bench/load/common.sh"

K=${1:-1}
DURATION=${DURATION:-60}
WARMUP=${WARMUP:-30}
BOTS=${BOTS:-10}
MODE=${MODE:-retake}
SKILL=${SKILL:-0.5}
BASE_PORT=${BASE_PORT:-27100}
STATS=${STATS:-5}
SYSCALLS=${SYSCALLS:-0}
[[ "$K" =~ ^[0-9]+$ ]] && [ "$K" -ge 1 ] || { echo "usage: bench/load/run.sh [K >= 1]" >&2; exit 2; }
[[ "$SYSCALLS" =~ ^[0-9]+$ ]] || { echo "SYSCALLS must be whole seconds" >&2; exit 2; }
if [ "$SYSCALLS" -gt 0 ] && ! command -v strace >/dev/null; then
  echo "SYSCALLS needs strace" >&2
  exit 2
fi
need_binaries

OUT=${OUT:-$(mktemp -d -t velkor-load.XXXXXX)}
mkdir -p "$OUT"
trap stop_all EXIT
trap 'stop_all; exit 130' INT TERM
# Info lines are needed: the servers' figures come as "stats:" lines.
export VELKOR_LOG_LEVEL=info

start_directory "$OUT"
servers=() bots=()
for ((i = 0; i < K; i++)); do
  start_server "$OUT/server-$i.log" $((BASE_PORT + i)) -mode "$MODE" -max $((BOTS + 2)) -stats "$STATS" \
    -name "load $i"
  servers+=($LAST_PID)
done
for ((i = 0; i < K; i++)); do wait_for_text "$OUT/server-$i.log" "server start on port" 30; done
for ((i = 0; i < K; i++)); do
  # The first match's HUD echo shows that the bots fight: kills and round ends in the window.
  if [ "$i" -eq 0 ]; then
    BOT_OUT=$OUT/bots-0.out start_bots "$OUT/bots-$i.log" $((BASE_PORT + i)) -count "$BOTS" -mode "$MODE" \
      -skill "$SKILL" -seed $((i + 1)) -print
  else
    start_bots "$OUT/bots-$i.log" $((BASE_PORT + i)) -count "$BOTS" -mode "$MODE" -skill "$SKILL" -seed $((i + 1))
  fi
  bots+=($LAST_PID)
done
echo "load: $K servers x $BOTS bots ($MODE), warm-up ${WARMUP} s, measuring ${DURATION} s; logs in $OUT" >&2
sleep "$WARMUP"

declare -A cpu0 lines0
for p in "${servers[@]}" "${bots[@]}"; do cpu0[$p]=$(cpu_seconds "$p"); done
# Where each log stood when the window opened (in lines of the file, since other lines come between).
for ((i = 0; i < K; i++)); do lines0[$i]=$(wc -l <"$OUT/server-$i.log"); done
echo0=$(wc -l <"$OUT/bots-0.out")
sleep "$DURATION"
kills=$(tail -n +"$((echo0 + 1))" "$OUT/bots-0.out" | grep -c '\] kill: ' || true)
wins=$(tail -n +"$((echo0 + 1))" "$OUT/bots-0.out" | grep -c '获得胜利' || true)

# Whole-window CPU from /proc; missed steps, longest frame and traffic from the stats lines whose whole
# interval lies in the window: the first line written after the window opened still counts seconds of
# the warm-up, so it is left out. Traffic is the mean of those lines and the highest single line (peak).
report=$OUT/figures.txt
: >"$report"
alive=0
for ((i = 0; i < K; i++)); do
  p=${servers[$i]}
  kill -0 "$p" 2>/dev/null && alive=$((alive + 1))
  cpu1=$(cpu_seconds "$p")
  hwm=$(status_kb "$p" VmHWM)
  tail -n +"$((lines0[$i] + 1))" "$OUT/server-$i.log" | grep 'stats:' | tail -n +2 |
    awk -v cpu="$(awk -v a="${cpu0[$p]}" -v b="$cpu1" 'BEGIN { print b - a }')" -v dur="$DURATION" -v hwm="$hwm" '
      function peak(name, v) { if (v > top[name]) top[name] = v }
      {
        headers = 0
        for (f = 1; f <= NF; f++) {
          if ($f == "clients") clients += $(f + 1) + 0
          if ($f == "missed") missed += $(f + 2) + 0
          if ($f == "longest") { v = $(f + 2) + 0; if (v > longest) longest = v }
          if ($f == "headers") headers = 1
          if ($f == "down" && $(f - 1) == "B/s") {
            d = $(f - 2) + 0; u = $(f + 1) + 0
            if (headers) { hdown += d; hup += u; peak("hdown", d); peak("hup", u) }
            else { down += d; up += u; peak("down", d); peak("up", u) }
          }
          if ($f == "down" && $(f - 1) == "packets/s") { pdown += $(f - 2) + 0; pup += $(f + 1) + 0 }
        }
        n++
      }
      END {
        steps = dur / 0.02
        m = n ? n : 1
        printf "%.3f %.1f %d %.1f %.0f %.0f %d %.1f %.1f %.1f %.0f %.0f %.0f %.0f %.0f %.0f %d\n", cpu * 100 / dur,
          cpu * 1e6 / steps, missed, longest, down / m, up / m, hwm, clients / m, pdown / m, pup / m,
          hdown / m, hup / m, top["down"], top["up"], top["hdown"], top["hup"], n
      }' >>"$report"
done
botcpu=0
for p in "${bots[@]}"; do
  botcpu=$(awk -v s="$botcpu" -v a="${cpu0[$p]}" -v b="$(cpu_seconds "$p")" 'BEGIN { print s + b - a }')
done
botrss=0
for p in "${bots[@]}"; do botrss=$((botrss + $(status_kb "$p" VmHWM))); done
loadavg=$(cut -d' ' -f1-3 /proc/loadavg)
# The bytes down by message kind, the mean of the window's lines over every server.
kinds=$(for ((i = 0; i < K; i++)); do
  tail -n +"$((lines0[$i] + 1))" "$OUT/server-$i.log" | grep 'traffic by kind per client down:' | tail -n +2 || true
done | sed 's/.*per client down: //' | awk '
  {
    n = split($0, parts, ", ")
    for (j = 1; j <= n; j++) {
      split(parts[j], f, " ")
      bytes[f[1]] += f[2]; count[f[1]] += f[4] + 0
      if (!(f[1] in seen)) { seen[f[1]] = 1; order[++kinds] = f[1] }
    }
  }
  END {
    m = NR > 0 ? NR : 1
    for (j = 1; j <= kinds; j++)
      printf("%s%s %.0f B/s (%.1f/s)", (j > 1 ? ", " : ""), order[j], bytes[order[j]] / m, count[order[j]] / m)
  }')

awk -v k="$K" -v stats="$STATS" -v alive="$alive" -v bots="$BOTS" -v botcpu="$botcpu" -v dur="$DURATION" -v botrss="$botrss" \
  -v nproc="$(nproc)" -v load="$loadavg" -v kills="$kills" -v wins="$wins" -v kinds="$kinds" '
  {
    pct += $1; if ($1 > maxpct) maxpct = $1
    us += $2; missed += $3; if ($3 > 0) withmissed++
    if ($4 > longest) longest = $4
    down += $5; up += $6; hwm += $7; if ($7 > maxhwm) maxhwm = $7; clients += $8; pdown += $9; pup += $10
    hdown += $11; hup += $12
    if ($13 > pkdown) pkdown = $13; if ($14 > pkup) pkup = $14; if ($15 > pkhdown) pkhdown = $15; if ($16 > pkhup) pkhup = $16
    lines += $17
  }
  END {
    n = NR ? NR : 1
    printf "K = %d servers (%d still running), %d bots each, %.0f s measured on %d cores (load %s)\n", k, alive, bots, dur, nproc, load
    printf "  combat in match 1:      %d kills, %d rounds won in the window\n", kills, wins
    printf "  server CPU per match:   %.3f %% of one core (mean), %.3f %% (worst)\n", pct / n, maxpct
    printf "  server CPU per step:    %.1f us (mean over matches)\n", us / n
    printf "  missed fixed steps:     %d in all (%d of %d servers missed any); longest frame gap %.1f ms\n", missed, withmissed, NR, longest
    printf "  server peak memory:     %.1f MB (mean VmHWM), %.1f MB (largest)\n", hwm / n / 1024, maxhwm / 1024
    printf "  traffic per client:     %.0f B/s down, %.0f B/s up (as the transport counts it); %.1f clients per server\n", down / n, up / n, clients / n
    printf "    with IP/UDP headers:  %.0f B/s down, %.0f B/s up\n", hdown / n, hup / n
    printf "    peak %s-s window:      %.0f B/s down, %.0f B/s up; with IP/UDP headers %.0f B/s down, %.0f B/s up (%d windows)\n", stats, pkdown, pkup, pkhdown, pkhup, lines
    printf "  packets per client:     %.1f /s down, %.1f /s up\n", pdown / n, pup / n
    if (kinds != "") printf "  messages down by kind:  %s (framed, per client)\n", kinds
    printf "  bot processes:          %.2f cores in all (%.2f %% of a core per bot), %.0f MB peak memory in all\n", botcpu / dur, botcpu / dur * 100 / (k * bots), botrss / 1024
  }' "$report"

# System calls of the first server per fixed step, counted after the figures above were taken.
if [ "$SYSCALLS" -gt 0 ] && kill -0 "${servers[0]}" 2>/dev/null; then
  timeout -s INT "$SYSCALLS" strace -c -f -q -p "${servers[0]}" -o "$OUT/syscalls.txt" 2>/dev/null || true
  awk -v steps="$(awk -v s="$SYSCALLS" 'BEGIN { print s / 0.02 }')" '
    $NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" {
      errors = NF == 6 ? $5 : 0
      failed = errors > 0 ? sprintf(" (%.2f failed)", errors / steps) : ""
      line = line sprintf("%s%s %.2f%s", (line == "" ? "" : ", "), $NF, $4 / steps, failed)
      total += $4
    }
    END { printf "  server 1 system calls:  %.1f per fixed step: %s\n", total / steps, line }' "$OUT/syscalls.txt"
fi
