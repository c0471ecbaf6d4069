#!/usr/bin/env bash
# Draws the preset boxes' icons into icons/ (committed; run only to change them). Needs
# ImageMagick's convert.
set -eu
cd "$(dirname "$0")/icons"
convert -size 12x12 xc:none -fill '#8a8a8a' -stroke none -draw "polygon 3,1 10,6 3,11" PNG32:disclosure_closed.png
convert -size 12x12 xc:none -fill '#8a8a8a' -stroke none -draw "polygon 1,3 11,3 6,10" PNG32:disclosure_opened.png
# The manage button: a small wheel; the picture of its menu part adds a down arrow at the right.
for spec in "17x17:manage_preset.png:" "24x17:manage_preset_mac.png:polygon 18,7 24,7 21,11"; do
  IFS=: read -r size name extra <<<"$spec"
  args=(-size "$size" xc:none -fill none -stroke '#7a7a7a' -strokewidth 2 -draw "circle 8,8 8,3.5"
        -fill '#7a7a7a' -stroke none -draw "circle 8,8 8,6.8" -draw "rectangle 7,0 9,3"
        -draw "rectangle 7,13 9,16" -draw "rectangle 0,7 3,9" -draw "rectangle 13,7 16,9")
  [ -n "$extra" ] && args+=(-draw "$extra")
  convert "${args[@]}" "PNG32:$name"
done
