#!/usr/bin/env bash
# Whole-process render benchmark: renders a folder of photographs with a few factory presets
# through the application's command line (lumivane5 -no-ui '-s:factory|<category>|<name>' files…)
# and reports seconds per image and megapixels per second for each preset.
#
#   bench/render_photos.sh [photo folder or files…]
#
# Without arguments it renders the shared photographs ($LUMI_PHOTOS_DIR, default ../shared/photos
# beside the repository) or, when those are missing, data/samples/. The photographs are copied into a scratch folder for every run,
# so the originals are never written. Each run is one process over the whole batch: start-up,
# preset loading, reading, rendering and writing all count.
#
# Environment:
#   LUMI_BUILD_DIR      build folder (default: build/)
#   LUMI_PHOTOS_DIR     folder of photographs used without arguments
#   LUMI_BENCH_PRESETS  presets as "category|name" lines (default: a neutral, a grain, a colour
#                       and a texture look, and infrared)
#   LUMI_BENCH_REPEATS  runs per preset; the fastest counts (default: 1)
#   LUMI_BENCH_KEEP     set to keep the scratch folder with the rendered images
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMI_BUILD_DIR:-$here/build}"
app="$build/bin/lumivane5"
repeats="${LUMI_BENCH_REPEATS:-1}"

if [ ! -x "$app" ]; then
  echo "render_photos: $app is not built (cmake --build $build --target lumivane5)" >&2
  exit 1
fi
for tool in identify; do
  command -v "$tool" >/dev/null || { echo "render_photos: $tool (ImageMagick) is needed" >&2; exit 1; }
done

default_presets=$'Neutral|Neutral\nBlack and White|Classic Grain\nColor Film|Vivid Slide\nBlack and White|Grungy Border\nInfrared|Infrared'
presets="${LUMI_BENCH_PRESETS:-$default_presets}"

# The photographs: JPEG and TIFF files of the given folders and files.
sources=("$@")
if [ ${#sources[@]} -eq 0 ]; then
  shared="${LUMI_PHOTOS_DIR:-$here/../shared/photos}"
  if [ -d "$shared" ]; then sources=("$shared"); else sources=("$here/data/samples"); fi
fi
photos=()
for s in "${sources[@]}"; do
  if [ -d "$s" ]; then
    while IFS= read -r -d '' f; do photos+=("$f"); done \
      < <(find "$s" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.tif' -o -iname '*.tiff' \) -print0 | sort -z)
  elif [ -f "$s" ]; then
    photos+=("$s")
  else
    echo "render_photos: no such file or folder: $s" >&2
    exit 1
  fi
done
# Every run copies the photographs into one folder: two files of one name would collide.
declare -A seen=()
unique=()
for f in "${photos[@]}"; do
  b="$(basename "$f")"
  if [ -n "${seen[$b]:-}" ]; then
    echo "render_photos: skipping $f (a photograph named $b is already in the batch)" >&2
    continue
  fi
  seen[$b]=1
  unique+=("$f")
done
photos=("${unique[@]}")
if [ ${#photos[@]} -eq 0 ]; then
  echo "render_photos: no photographs found" >&2
  exit 1
fi

megapixels=0
for f in "${photos[@]}"; do
  read -r w h < <(identify -format '%w %h\n' "$f[0]")
  megapixels=$(awk -v a="$megapixels" -v w="$w" -v h="$h" 'BEGIN { printf "%.6f", a + w * h / 1e6 }')
done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lumi-render-bench.XXXXXX")"
[ -n "${LUMI_BENCH_KEEP:-}" ] || trap 'rm -rf "$scratch"' EXIT
# A private home: the runs neither read nor change the user's settings and presets.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
export LUMIVANE_APPDATA="${LUMIVANE_APPDATA:-$here/data}"
export QT_QPA_PLATFORM=offscreen

printf 'render_photos: %d photographs, %.1f megapixels, %s cores, %s run(s) per preset\n' \
  "${#photos[@]}" "$megapixels" "$(nproc)" "$repeats"
printf '%-36s %8s %10s %10s %8s\n' "preset" "images" "seconds" "s/image" "MP/s"

failed=0
run=0
while IFS= read -r preset; do
  [ -n "$preset" ] || continue
  best=""
  for ((r = 0; r < repeats; r++)); do
    run=$((run + 1))
    work="$scratch/run$run"
    mkdir -p "$work"
    inputs=()
    for f in "${photos[@]}"; do
      cp "$f" "$work/"
      inputs+=("$work/$(basename "$f")")
    done
    start=$(date +%s.%N)
    if ! "$app" -no-ui "-s:factory|$preset" "${inputs[@]}" >"$work/log.txt" 2>&1; then
      echo "render_photos: '$preset' failed, see $work/log.txt:" >&2
      tail -5 "$work/log.txt" >&2
      failed=1
      best=""
      break
    fi
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best="$seconds"
    fi
  done
  [ -n "$best" ] || continue
  awk -v p="$preset" -v n="${#photos[@]}" -v s="$best" -v mp="$megapixels" \
    'BEGIN { printf "%-36s %8d %10.2f %10.2f %8.2f\n", p, n, s, s / n, mp / s }'
done <<<"$presets"
exit "$failed"
