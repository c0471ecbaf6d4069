#!/usr/bin/env bash
# The plug-in road against the window-less render: one 6000 × 4000 8-bit RGB TIFF made from a
# shared photograph, rendered with one factory look ("Color Film / Pushed Color" unless
# LUMI_BENCH_LOOK names another "category|name")
#
#   - by `lumivane5 -no-ui` (read, render, write over the file), timed as a whole process;
#   - by the filter plug-in run in the host simulator (fakehost --no-dialogs --descriptor, the
#     look as the host's descriptor) against the real server: prepare to finish, as fakehost
#     reports it (--timing): the server's start, the image's transfer, the render and the
#     output's transfer back into the host's layer. The link's shared files are in memory
#     (a private runtime folder in /dev/shm, as XDG_RUNTIME_DIR is on a desktop session).
#
# Best of 3 (LUMI_BENCH_REPEATS) each; prints both times and the plug-in road's overhead in %.
# With LUMI_BENCH_PHASES=1 the road runs with the link's trace on (LUMIVANE_LINK_TRACE) and the
# phases of its best run follow (bench/plugin_road_phases.awk: each selector call's time, the
# server's start, the waits for the server's poll tick, the render's transfer and writes).
#
#   bench/plugin_road.sh [photograph]
#
# Needs the targets lumivane5, fakehost, LumivaneFilter and plugin_road_look (cmake --build build
# --target lumivane5 fakehost LumivaneFilter plugin_road_look) and ImageMagick's convert.
# Environment: LUMI_BUILD_DIR (default build/), LUMI_PHOTOS_DIR, LUMI_BENCH_REPEATS,
# LUMI_BENCH_LOOK, LUMI_BENCH_PHASES, LUMI_BENCH_KEEP (keep the scratch folder).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The server is launched by absolute path, so the build folder is made absolute.
build="$(cd "${LUMI_BUILD_DIR:-$here/build}" && pwd)"
repeats="${LUMI_BENCH_REPEATS:-3}"
look="${LUMI_BENCH_LOOK:-Color Film|Pushed Color}"
app="$build/bin/lumivane5"
fakehost="$build/bin/fakehost"
plugin="$build/plugins/LumivaneFilter.so"
lookTool="$build/bench/plugin_road_look"

for f in "$app" "$fakehost" "$plugin" "$lookTool"; do
  [ -e "$f" ] || { echo "plugin_road: $f is not built (cmake --build $build --target lumivane5 fakehost LumivaneFilter plugin_road_look)" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "plugin_road: convert (ImageMagick) is needed" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lumi-pluginroad.XXXXXX")"
# The link's shared files go to the session's runtime folder, in memory as on a desktop session
# (without one they would go to the temporary folder, here on disk).
runtime="$(mktemp -d /dev/shm/lumi-pluginroad-run.XXXXXX)"
[ -n "${LUMI_BENCH_KEEP:-}" ] || trap 'rm -rf "$scratch" "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
export TMPDIR="$scratch/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR"
export QT_QPA_PLATFORM=offscreen
export LUMIVANE_APPDATA="$here/data"
export LUMIVANE_SERVER="$app"

photo="${1:-${LUMI_PHOTOS_DIR:-$here/../shared/photos}/forest-path.jpg}"
[ -f "$photo" ] || photo="$here/data/samples/forest-path.jpg"
convert "$photo" -resize 6000x4000^ -gravity center -extent 6000x4000 -depth 8 -compress none \
        -type TrueColor "$scratch/photo.tif"

category="${look%%|*}"
name="${look#*|}"
"$lookTool" "$category" "$name" "$scratch/look.txt"

now() { date +%s.%N; }
best_app="" best_road=""
for ((r = 0; r < repeats; r++)); do
  rm -rf "$scratch/out"; mkdir -p "$scratch/out"
  cp "$scratch/photo.tif" "$scratch/out/photo.tif"
  start=$(now)
  "$app" -no-ui "-s:factory|$look" "$scratch/out/photo.tif" >"$scratch/app.log" 2>&1 ||
    { echo "plugin_road: lumivane5 -no-ui failed:" >&2; tail -5 "$scratch/app.log" >&2; exit 1; }
  s=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  if [ -z "$best_app" ] || awk -v s="$s" -v b="$best_app" 'BEGIN { exit !(s < b) }'; then best_app="$s"; fi

  LUMIVANE_LINK_TRACE="${LUMI_BENCH_PHASES:-}" \
  "$fakehost" --plugin "$plugin" --image "$scratch/photo.tif" --no-dialogs --descriptor "$scratch/look.txt" \
              --timing >"$scratch/road.log" 2>&1 ||
    { echo "plugin_road: fakehost failed:" >&2; tail -5 "$scratch/road.log" >&2; exit 1; }
  grep -q "selector 4 result 0" "$scratch/road.log" ||
    { echo "plugin_road: the plug-in's render failed:" >&2; tail -5 "$scratch/road.log" >&2; exit 1; }
  ms=$(sed -n 's/^prepare to finish \([0-9]*\) ms$/\1/p' "$scratch/road.log")
  s=$(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 1000 }')
  if [ -z "$best_road" ] || awk -v s="$s" -v b="$best_road" 'BEGIN { exit !(s < b) }'; then
    best_road="$s"
    cp "$scratch/road.log" "$scratch/best-road.log"
  fi
done

printf 'plugin_road: 6000x4000 8-bit TIFF, look "%s"; %s cores; load average %s; best of %s\n' \
  "$look" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$repeats"
awk -v a="$best_app" -v p="$best_road" 'BEGIN {
  printf "%-46s %7.2f s\n", "lumivane5 -no-ui (whole process)", a
  printf "%-46s %7.2f s\n", "fakehost --no-dialogs (prepare to finish)", p
  printf "%-46s %+6.0f %%   (goal <= +10 %%)\n", "plug-in road overhead", (p / a - 1) * 100 }'
if [ -n "${LUMI_BENCH_PHASES:-}" ]; then
  echo
  echo "phases of the best plug-in road run:"
  awk -f "$here/bench/plugin_road_phases.awk" "$scratch/best-road.log"
fi
