#!/usr/bin/env bash
# The host's processor time while the editor window is open and idle: fakehost runs the filter
# plug-in with dialogs on a photograph against the real server on a private Xvfb display; once
# the editor window shows, the host's user + system time (from /proc/<pid>/stat) is measured over
# the given seconds and reported as a share of one core. The run is then ended (both processes
# killed; the shared folder is private to the run and removed with it).
#
#   bench/pluginlink/idle_host_cpu.sh [seconds] [headless|qt]
#
# Environment: LUMI_BUILD_DIR (default build/), LUMI_PHOTOS_DIR (default ../shared/photos).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${LUMI_BUILD_DIR:-$here/build}"
seconds="${1:-10}"
wait_window="${2:-headless}"
photos="${LUMI_PHOTOS_DIR:-$here/../shared/photos}"
photo="$(ls "$photos"/*.jpg 2>/dev/null | head -1 || true)"
[ -n "$photo" ] || photo="$here/data/samples/forest-path.jpg"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "idle_host_cpu: $tool is needed" >&2; exit 1; }
done

scratch="$(mktemp -d /tmp/lumi-idle-cpu.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for sem in /dev/shm/sem."$(cat "$scratch"/tmp/*/semprefix 2>/dev/null || echo none)".*; do rm -f "$sem"; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap "exit 1" INT TERM
mkdir -p "$scratch"/{home,config/Tesselwick,data,cache,tmp}
printf '[FilterDialog]\nAnalyticsEnabled=false\nUser%%20Settings%%20Imported=true\n' >"$scratch/config/Tesselwick/lumivane5.conf"

exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3; pids+=("$xvfb")
read -r display <&3
export DISPLAY=":$display" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" TMPDIR="$scratch/tmp" LUMIVANE_SERVER="$build/bin/lumivane5"
export LUMIVANE_APPDATA="$here/data"
unset QT_QPA_PLATFORM XDG_RUNTIME_DIR

"$build/bin/fakehost" --plugin "$build/plugins/LumivaneFilter.so" --image "$photo" --wait-window "$wait_window" \
  >"$scratch/host.txt" 2>&1 &
host=$!; pids+=("$host")
for _ in $(seq 600); do
  xdotool search --onlyvisible --name '^Tesselwick Lumivane 5( |$)' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Tesselwick Lumivane 5( |$)' >/dev/null 2>&1 ||
  { echo "idle_host_cpu: no editor window showed" >&2; cat "$scratch/host.txt" >&2; exit 1; }
server="$(cat /proc/$host/task/$host/children | awk '{print $1}')"
[ -n "$server" ] && pids+=("$server")
sleep 3 # the preview's first passes
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"
start="$(ticks "$host")"; serverStart="$(ticks "$server")"
sleep "$seconds"
end="$(ticks "$host")"; serverEnd="$(ticks "$server")"
awk -v a="$start" -v b="$end" -v c="$serverStart" -v d="$serverEnd" -v hz="$hz" -v s="$seconds" -v w="$wait_window" 'BEGIN {
  printf "host (%s wait window): %.2f s of processor time in %d s = %.2f %% of a core\n", w, (b - a) / hz, s, 100 * (b - a) / hz / s
  printf "server (idle editor window): %.2f s = %.2f %% of a core\n", (d - c) / hz, 100 * (d - c) / hz / s }'
