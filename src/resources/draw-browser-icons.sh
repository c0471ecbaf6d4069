#!/usr/bin/env bash
# Draws the preset browser's icons (stars, spinner, pane buttons, search field) into icons/; the
# "plus" pair is shared with the editor window and drawn with its icons. They are committed; run this only to change them.
# Needs ImageMagick's convert.
set -eu
cd "$(dirname "$0")/icons"
c() { convert "$@"; }
star="8,1 10,6 15,6 11,9.5 12.5,15 8,11.5 3.5,15 5,9.5 1,6 6,6"
c -size 16x16 xc:none -fill '#f2c230' -stroke '#7a5a00' -strokewidth 0.8 -draw "polygon $star" PNG32:favorite.png
c -size 16x16 xc:none -fill '#ffe27a' -stroke '#ffffff' -strokewidth 0.8 -draw "polygon $star" PNG32:favorite-hover.png
c -size 16x16 xc:none -fill '#00000060' -stroke '#d8d8d8' -strokewidth 1 -draw "polygon $star" PNG32:notfavorite.png
c -size 16x16 xc:none -fill '#f2c23080' -stroke '#ffffff' -strokewidth 1 -draw "polygon $star" PNG32:notfavorite-hover.png
# Waiting spinner: eight dots fading round a circle.
args=()
for i in 0 1 2 3 4 5 6 7; do
  a=$(echo "$i*3.14159265/4" | bc -l)
  x=$(echo "16+10*c($a)" | bc -l); y=$(echo "16+10*s($a)" | bc -l)
  alpha=$(printf '%02x' $((255 - i * 28)))
  args+=(-fill "#ffffff$alpha" -draw "circle $x,$y $(echo "$x+2.6" | bc -l),$y")
done
c -size 32x32 xc:none -stroke '#00000080' -strokewidth 0.5 "${args[@]}" PNG32:spinning.png
button() {  # name colour draw...
  local name=$1 colour=$2; shift 2
  c -size 20x20 xc:none -stroke "$colour" -strokewidth 2 -fill none "$@" "PNG32:$name.png"
}
for state in normal:'#c8c8c8' active:'#ffffff'; do
  s=${state%%:*}; col=${state#*:}
  button "minus_$s" "$col" -draw "line 4,10 16,10"
  button "filterreset_$s" "$col" -draw "arc 4,4 16,16 300,240" -fill "$col" -stroke none -draw "polygon 13,2 17,6 12,7"
  button "two_columns_$s" "$col" -strokewidth 1 -draw "rectangle 3,4 9,16" -draw "rectangle 11,4 17,16"
  button "three_columns_$s" "$col" -strokewidth 1 -draw "rectangle 2,4 6,16" -draw "rectangle 8,4 12,16" -draw "rectangle 14,4 18,16"
done
c -size 20x20 xc:none -stroke '#c8c8c8' -strokewidth 1.5 -fill none -draw "line 4,6 16,6" -draw "line 4,10 16,10" -draw "line 4,14 16,14" -fill '#c8c8c8' -stroke none -draw "polygon 7,2 13,2 10,5" PNG32:collapse-all-normal.png
c -size 20x20 xc:none -stroke '#ffffff' -strokewidth 1.5 -fill none -draw "line 4,6 16,6" -draw "line 4,10 16,10" -draw "line 4,14 16,14" -fill '#ffffff' -stroke none -draw "polygon 7,2 13,2 10,5" PNG32:collapse-all-active.png
c -size 14x14 xc:none -stroke '#606060' -strokewidth 1.5 -fill none -draw "circle 5.5,5.5 5.5,1.5" -draw "line 8.5,8.5 13,13" PNG32:search.png
c -size 14x14 xc:none -fill '#808080' -stroke none -draw "circle 7,7 7,0.5" -stroke '#ffffff' -strokewidth 1.5 -draw "line 4,4 10,10" -draw "line 10,4 4,10" PNG32:clear.png
