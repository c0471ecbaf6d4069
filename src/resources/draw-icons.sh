#!/usr/bin/env bash
# Draws the small icons of the controls (panel arrows, vignette centre picker, eyedroppers, texture
# buttons) into icons/.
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
# Eyedroppers of the tone curve: a pipette from its tip at the lower left (the cursor's hot spot)
# to a rubber bulb at the upper right; the glass holds the colour the pick sets.
eyedropper() {  # name fill outline
  convert -size 16x16 xc:none \
          -stroke "$3" -strokewidth 1 -fill "$2" -draw "polygon 0,15 1,12 8,5 10,7 3,14" \
          -stroke "$3" -fill '#8a8a8a' -draw "polygon 8,4 11,7 12,6 9,3" \
          -stroke "$3" -fill '#5a5a5a' -draw "circle 12,3 14,1" "PNG32:$1.png"
}
eyedropper eyedropper_black_16_normal '#000000' '#d0d0d0'
eyedropper eyedropper_gray_16_normal '#808080' '#f0f0f0'
eyedropper eyedropper_white_16_normal '#ffffff' '#202020'
# Texture layer buttons, 24 x 24, each in a bright (active) and a dim (disabled) form: a die
# (random choice), mirrored triangles about an axis (flips), a half-filled disc (invert).
texture_icons() {  # state colour
  local s=$1 c=$2
  convert -size 24x24 xc:none -fill none -stroke "$c" -strokewidth 1.5 -draw "roundrectangle 3,3 20,20 4,4" \
          -fill "$c" -stroke none -draw "circle 7.5,7.5 7.5,5.8" -draw "circle 11.5,11.5 11.5,9.8" \
          -draw "circle 15.5,15.5 15.5,13.8" -draw "circle 15.5,7.5 15.5,5.8" -draw "circle 7.5,15.5 7.5,13.8" \
          "PNG32:randomize_$s.png"
  convert -size 24x24 xc:none -fill "$c" -stroke none -draw "polygon 10,5 10,19 3,19" \
          -fill none -stroke "$c" -strokewidth 1 -draw "polygon 14,5 14,19 21,19" \
          -stroke "$c" -draw "line 12,2 12,4" -draw "line 12,7 12,9" -draw "line 12,12 12,14" -draw "line 12,17 12,19" \
          -draw "line 12,21 12,22" "PNG32:flipH_$s.png"
  convert -size 24x24 xc:none -fill "$c" -stroke none -draw "polygon 5,10 19,10 19,3" \
          -fill none -stroke "$c" -strokewidth 1 -draw "polygon 5,14 19,14 19,21" \
          -stroke "$c" -draw "line 2,12 4,12" -draw "line 7,12 9,12" -draw "line 12,12 14,12" -draw "line 17,12 19,12" \
          -draw "line 21,12 22,12" "PNG32:flipV_$s.png"
  convert -size 24x24 xc:none -fill none -stroke "$c" -strokewidth 1.5 -draw "circle 12,12 12,3.5" \
          -fill "$c" -stroke none -draw "path 'M 12,3.5 A 8.5,8.5 0 0,1 12,20.5 Z'" "PNG32:Invert_$s.png"
}
texture_icons active '#e6e6e6'
texture_icons disabled '#707070'
