#!/usr/bin/env bash
# Whole-process render speed against two generic image tools, on one detailed 24-megapixel JPEG
# made from the shared photographs:
#
#   lumivane5 -no-ui with "Neutral", a typical colour look (grain 60, vignette −40, a three-point
#   curve, split toning), "Black and White / Classic Grain" and the heaviest factory look
#   ("Color Film / Dreamy Glow", the one taking the most CPU time, unless LUMI_BENCH_HEAVIEST
#   names another "category|name");
#   vips copy (decode and encode: the floor for JPEG in, JPEG out);
#   darktable-cli with a monochrome + grain + vignette history written here;
#   and a 50-megapixel 16-bit TIFF: the typical look against vips copy of the same file, and
#   against the file's own read + write through lumivane5 ("Neutral": read, no pixel changed,
#   written safely over the file: synced, then renamed over the old one, which vips copy, writing
#   a new file, does not do).
#
# Each is timed as a whole process, best of 3 (LUMI_BENCH_REPEATS), with its peak memory, and
# printed with its ratio to vips copy and to darktable-cli. The peers are generic tools used only
# as timing references; they are installed here on demand (apt-get, when running as root and
# LUMI_BENCH_INSTALL is not 0), never by scripts/setup. A missing peer leaves its rows out.
#
#   bench/compare_peers.sh [photograph]
#
# Environment: LUMI_BUILD_DIR (default build/), LUMI_PHOTOS_DIR, LUMI_BENCH_REPEATS,
# LUMI_BENCH_HEAVIEST, LUMI_BENCH_KEEP (keep the scratch folder), LUMI_BENCH_INSTALL.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMI_BUILD_DIR:-$here/build}"
app="$build/bin/lumivane5"
repeats="${LUMI_BENCH_REPEATS:-3}"
heaviest="${LUMI_BENCH_HEAVIEST:-Color Film|Dreamy Glow}"

[ -x "$app" ] || { echo "compare_peers: $app is not built (cmake --build $build --target lumivane5)" >&2; exit 1; }
command -v convert >/dev/null || { echo "compare_peers: convert (ImageMagick) is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compare_peers: /usr/bin/time is needed" >&2; exit 1; }

# ---- peers, installed on demand ---------------------------------------------------------------
install_peer() { # <command> <package>
  command -v "$1" >/dev/null && return 0
  if [ "${LUMI_BENCH_INSTALL:-1}" != 0 ] && [ "$(id -u)" = 0 ]; then
    echo "compare_peers: installing $2 for $1" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$2" >/dev/null 2>&1 || true
  fi
  command -v "$1" >/dev/null || echo "compare_peers: $1 ($2) is not installed: its rows are left out" >&2
}
install_peer vips libvips-tools
install_peer darktable-cli darktable

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lumi-peers.XXXXXX")"
[ -n "${LUMI_BENCH_KEEP:-}" ] || trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
export QT_QPA_PLATFORM=offscreen

# ---- the test images ----------------------------------------------------------------------------
photo="${1:-${LUMI_PHOTOS_DIR:-$here/../shared/photos}/forest-path.jpg}"
[ -f "$photo" ] || photo="$here/data/samples/forest-path.jpg"
# 6000 × 4000, resampled from the photograph with its detail sharpened and a fine grain added,
# so that the entropy decoding has the work of a real detailed 24-megapixel file.
convert "$photo" -resize 6000x4000^ -gravity center -extent 6000x4000 -unsharp 0x1.2+1.0+0 \
        -attenuate 0.03 +noise Gaussian -quality 90 "$scratch/photo24.jpg"
# About 50 megapixels at 16 bits a sample.
convert "$photo" -resize 8660x5775^ -gravity center -extent 8660x5775 -depth 16 -compress none \
        "$scratch/photo50.tif"

# ---- the looks: factory presets, plus the typical look as a preset of a scratch catalogue --------
appdata="$scratch/appdata"
mkdir -p "$appdata/Lumivane"
for entry in "$here/data"/*; do
  [ "$(basename "$entry")" = Lumivane ] || ln -s "$entry" "$appdata/"
done
for preset in "$here/data/Lumivane"/*.f1s; do ln -s "$preset" "$appdata/Lumivane/"; done
python3 - "$here/data/Lumivane/Color Film__Everyday Color.f1s" "$appdata/Lumivane/Bench__Typical Look.f1s" <<'EOF'
import re, sys
def key(code):
    return str(int.from_bytes(code.encode(), 'big'))
values = {'CGst': '60', 'LVva': '-40', 'CErg': 'RGBCurve: 3 0 0 0 0 0 0 0.5 0.58 1 1',
          'BW1s': '30', 'BW2s': '25'}
text = open(sys.argv[1], encoding='utf-8').read()
text = re.sub(r'name="Everyday Color" category="Color Film"', 'name="Typical Look" category="Bench"', text)
for code, value in values.items():
    text, n = re.subn(r'(<param keyid="%s">)[^<]*(</param>)' % key(code), r'\g<1>%s\g<2>' % value, text)
    if n != 1:
        sys.exit('compare_peers: no %s in the preset' % code)
open(sys.argv[2], 'w', encoding='utf-8').write(text)
EOF
export LUMIVANE_APPDATA="$appdata"

# ---- darktable history: monochrome, grain, vignette (parameter blobs of darktable 4.x) -----------
if command -v darktable-cli >/dev/null; then
  python3 - "$scratch/photo24.jpg.xmp" <<'EOF'
import struct, sys
def hexed(fmt, *values):
    return struct.pack('<' + fmt, *values).hex()
ops = [
    ('monochrome', 2, hexed('ffff', 0.0, 0.0, 2.0, 0.0)),
    ('grain', 2, hexed('ifff', 2, 1600.0 / 213.2, 25.0, 100.0)),
    # scale, falloff, brightness, saturation, centre x, y, auto ratio, ratio, shape, dithering, unbound
    ('vignette', 4, hexed('ffffffiffii', 80.0, 50.0, -0.5, -0.5, 0.0, 0.0, 0, 1.0, 1.0, 0, 1)),
]
items = '\n'.join(
    f'''     <rdf:li darktable:num="{i}" darktable:operation="{op}" darktable:enabled="1"
      darktable:modversion="{version}" darktable:params="{params}" darktable:multi_name=""
      darktable:multi_priority="0"/>''' for i, (op, version, params) in enumerate(ops))
open(sys.argv[1], 'w').write(f'''<?xml version="1.0" encoding="UTF-8"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:darktable="http://darktable.sf.net/"
    darktable:xmp_version="4" darktable:history_end="{len(ops)}">
   <darktable:history>
    <rdf:Seq>
{items}
    </rdf:Seq>
   </darktable:history>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
''')
EOF
fi

# ---- timing ---------------------------------------------------------------------------------------
# The application writes beside its input, so every run gets a fresh copy of the image in an empty
# folder; the copy is made before the clock starts.
cat >"$scratch/run_app.sh" <<EOF
#!/bin/sh
exec "$app" -no-ui "-s:\$1" "\$2"
EOF
chmod +x "$scratch/run_app.sh"

# best <label> <input to copy or -> <command…>: the best wall time of the repeats and the peak
# resident memory of that run. In the command, @IN@ stands for the fresh copy of the input.
declare -A seconds=() memory=()
order=()
best() {
  local label="$1" input="$2"; shift 2
  local b="" m="" r s k copy="" args=()
  for ((r = 0; r < repeats; r++)); do
    rm -rf "$scratch/out"; mkdir -p "$scratch/out"
    if [ "$input" != - ]; then copy="$scratch/out/$(basename "$input")"; cp "$input" "$copy"; fi
    args=("${@//@IN@/$copy}")
    if ! /usr/bin/time -o "$scratch/time.txt" -f '%e %M' "${args[@]}" >"$scratch/out.log" 2>&1; then
      echo "compare_peers: '$label' failed:" >&2; tail -5 "$scratch/out.log" >&2; return 0
    fi
    read -r s k <"$scratch/time.txt"
    if [ -z "$b" ] || awk -v s="$s" -v b="$b" 'BEGIN { exit !(s < b) }'; then b="$s"; m="$k"; fi
  done
  seconds[$label]="$b"; memory[$label]="$m"; order+=("$label")
}

for look in "Neutral|Neutral" "Bench|Typical Look" "Black and White|Classic Grain" "$heaviest"; do
  best "lumivane5 $look" "$scratch/photo24.jpg" "$scratch/run_app.sh" "factory|$look" @IN@
done
if command -v vips >/dev/null; then
  best "vips copy" "$scratch/photo24.jpg" vips copy @IN@ "$scratch/out/copy.jpg[Q=92]"
fi
if command -v darktable-cli >/dev/null; then
  best "darktable-cli mono+grain+vignette" - darktable-cli "$scratch/photo24.jpg" "$scratch/photo24.jpg.xmp" \
       "$scratch/out/dt.jpg" --core --configdir "$scratch/dtconfig" --library :memory:
fi
best "lumivane5 50MP TIFF typical" "$scratch/photo50.tif" "$scratch/run_app.sh" "factory|Bench|Typical Look" @IN@
best "lumivane5 50MP TIFF Neutral" "$scratch/photo50.tif" "$scratch/run_app.sh" "factory|Neutral|Neutral" @IN@
if command -v vips >/dev/null; then
  best "vips copy 50MP TIFF" "$scratch/photo50.tif" vips copy @IN@ "$scratch/out/copy.tif"
fi

# ---- report ---------------------------------------------------------------------------------------
vips_s="${seconds[vips copy]:-}"
dt_s="${seconds[darktable-cli mono+grain+vignette]:-}"
printf 'compare_peers: 6000x4000 JPEG %s bytes; %s cores; load average %s; best of %s\n' \
  "$(stat -c %s "$scratch/photo24.jpg")" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$repeats"
printf '%-44s %9s %9s %10s %10s\n' "run" "seconds" "peak MB" "x vips" "x darktable"
for label in "${order[@]}"; do
  s="${seconds[$label]}"
  base="$vips_s"
  [[ "$label" == *"50MP"* ]] && base="${seconds[vips copy 50MP TIFF]:-}"
  awk -v l="$label" -v s="$s" -v m="${memory[$label]}" -v v="$base" -v d="$dt_s" 'BEGIN {
        rv = (v != "" && v > 0) ? sprintf("%.2f", s / v) : "-";
        rd = (d != "" && d > 0 && l !~ /50MP/) ? sprintf("%.2f", s / d) : "-";
        printf "%-44s %9.2f %9.0f %10s %10s\n", l, s, m / 1024, rv, rd }'
done
typical50="${seconds[lumivane5 50MP TIFF typical]:-}"
neutral50="${seconds[lumivane5 50MP TIFF Neutral]:-}"
if [ -n "$typical50" ] && [ -n "$neutral50" ]; then
  awk -v t="$typical50" -v n="$neutral50" 'BEGIN { if (n > 0) printf "50MP TIFF typical look: %.2f x its own read + write (Neutral)\n", t / n }'
fi
