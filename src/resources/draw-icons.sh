#!/usr/bin/env bash
# Draws the small icons of the controls (panel arrows, vignette centre picker) into icons/.
# They are committed; run this only to change them. Needs ImageMagick's convert.
set -eu
cd "$(dirname "$0")/icons"
arrow() {  # name colour polygon
  convert -size 16x16 xc:none -fill "$2" -stroke none -draw "polygon $3" "PNG32:$1.png"
}
for state in Passive:'#a8a8a8' Hover:'#ffffff'; do
  name=${state%%:*}; colour=${state#*:}
  arrow "D-Arrow-Side-$name" "$colour" "3,5 13,5 8,11"
  arrow "L-Arrow-Side-$name" "$colour" "11,3 11,13 5,8"
  arrow "R-Arrow-Side-$name" "$colour" "5,3 5,13 11,8"
done
target() {  # name ring colour, cross colour
  convert -size 17x17 xc:none -fill none -stroke "$2" -strokewidth 1.5 -draw "circle 8,8 8,2.5" \
          -stroke "$3" -strokewidth 1 -draw "line 8,0 8,5" -draw "line 8,11 8,16" \
          -draw "line 0,8 5,8" -draw "line 11,8 16,8" -fill "$3" -stroke none -draw "circle 8,8 8,7" "PNG32:$1.png"
}
target vignette_center '#c8c8c8' '#c8c8c8'
target vignette_hover '#ffffff' '#ffd24a'
target vignette_reset '#ffd24a' '#ff6a3a'
# The colour control's menu button: three colour dots over a small down arrow.
convert -size 16x16 xc:none -stroke none \
        -fill '#e04040' -draw "circle 4,4 4,1.5" -fill '#40b040' -draw "circle 11,4 11,1.5" \
        -fill '#4070e0' -draw "circle 7.5,9 7.5,6.5" -fill '#d0d0d0' -draw "polygon 4,12 12,12 8,15" \
        "PNG32:color_picker_menu_16_normal.png"
# The eyedropper: a pipette from the upper right to its tip at the lower left (hot spot 0,15).
convert -size 16x16 xc:none -stroke '#202020' -strokewidth 1 -fill '#e8e8e8' \
        -draw "polygon 1,14 2,15 10,7 8,5" -fill '#404040' -draw "polygon 8,4 11,7 14,4 11,1" \
        -stroke none -fill '#202020' -draw "point 0,15" \
        "PNG32:eyedropper_16_normal.png"
# Split-toning ink handles, 21 x 21: a drop whose inside is transparent (the ink colour shows
# through), the mask giving the widget its outline; the selected one has a white rim.
drop="path 'M 10.5,1 C 10.5,1 3,10 3,13.5 A 7.5,7 0 0 0 18,13.5 C 18,10 10.5,1 10.5,1 Z'"
convert -size 21x21 xc:none -fill black -stroke black -strokewidth 1 -draw "$drop" "PNG32:ink-mask.png"
convert -size 21x21 xc:none -fill none -stroke '#202020' -strokewidth 1.2 -draw "$drop" \
        -stroke none -fill 'rgba(255,255,255,0.55)' -draw "ellipse 7.5,13 1.5,2.5 0,360" "PNG32:ink.png"
convert -size 21x21 xc:none -fill black -stroke black -strokewidth 1 -draw "$drop" "PNG32:ink_selected-mask.png"
convert -size 21x21 xc:none -fill none -stroke white -strokewidth 2.2 -draw "$drop" \
        -stroke '#101010' -strokewidth 0.8 -fill none -draw "$drop" \
        -stroke none -fill 'rgba(255,255,255,0.55)' -draw "ellipse 7.5,13 1.5,2.5 0,360" "PNG32:ink_selected.png"
