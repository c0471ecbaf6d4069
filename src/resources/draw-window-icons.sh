#!/usr/bin/env bash
# Draws the editor window's pictures (tool bar, batch buttons, pane arrows) into icons/.
# They are committed; run this only to change them. Needs ImageMagick's convert.
#   draw-window-icons.sh [SCALE]   SCALE 1 (default) draws name.png; 2 draws name@2x.png, the same
#                                  picture at twice the pixels for screens of pixel ratio 2 (Qt's
#                                  icons pick it up beside name.png).
set -eu
cd "$(dirname "$0")/icons"
S=${1:-1}
X=$([ "$S" = 1 ] && echo "" || echo "@${S}x")
canvas() {  # width height: a transparent canvas of that size in points, drawn in points
  echo -size $(($1 * S))x$(($2 * S)) xc:none -affine "$S,0,0,$S,0,0"
}
C=(convert $(canvas 24 24))
# state colours: normal (light grey), active = mouse over (white), activated = checked (amber)
for s in normal:'#c8c8c8' active:'#ffffff' activated:'#ffc850'; do
  n=${s%%:*}; c=${s#*:}
  # The hand: a palm and four fingers with the thumb to the left.
  "${C[@]}" -fill "$c" -stroke '#202020' -strokewidth 1 \
      -draw "roundrectangle 6,10 18,21 4,4" \
      -draw "roundrectangle 6,5 8.5,14 1.2,1.2" -draw "roundrectangle 9,3 11.5,13 1.2,1.2" \
      -draw "roundrectangle 12,3 14.5,13 1.2,1.2" -draw "roundrectangle 15,5 17.5,14 1.2,1.2" \
      -draw "polygon 6,15 2,11 3.5,9.5 7,12" -stroke none -draw "rectangle 7,11 17,17" \
      "PNG32:hand_24_$n$X.png"
  # The magnifier.
  "${C[@]}" -fill none -stroke "$c" -strokewidth 2.5 -draw "circle 10,10 10,3.5" \
      -strokewidth 4 -draw "line 15,15 21,21" "PNG32:magnifying_glass_24_$n$X.png"
done
for s in normal:'#c8c8c8' active:'#ffffff'; do
  n=${s%%:*}; c=${s#*:}
  "${C[@]}" -fill none -stroke "$c" -strokewidth 2.5 -draw "circle 10,10 10,3.5" \
      -strokewidth 4 -draw "line 15,15 21,21" -strokewidth 2 -draw "line 6.5,10 13.5,10" -draw "line 10,6.5 10,13.5" \
      "PNG32:magnifying_glass_zoom_in_24_$n$X.png"
  "${C[@]}" -fill none -stroke "$c" -strokewidth 2.5 -draw "circle 10,10 10,3.5" \
      -strokewidth 4 -draw "line 15,15 21,21" -strokewidth 2 -draw "line 6.5,10 13.5,10" \
      "PNG32:magnifying_glass_zoom_out_24_$n$X.png"
  # The news button: the feed sign on an orange square.
  f=$([ "$n" = normal ] && echo '#d9822b' || echo '#f29a3a')
  "${C[@]}" -fill "$f" -stroke none -draw "roundrectangle 2,2 21,21 4,4" \
      -fill white -draw "circle 5,19 5,4.5" -fill "$f" -draw "circle 5,19 5,7" \
      -fill white -draw "circle 5,19 5,10" -fill "$f" -draw "circle 5,19 5,12.5" \
      -draw "rectangle 2,2 4.4,21" -draw "rectangle 2,19.6 21,21" \
      -fill white -draw "circle 7,17 7,15.2" \
      \( $(canvas 24 24) -fill white -draw "roundrectangle 2,2 21,21 4,4" \) -compose DstIn -composite \
      "PNG32:rss_24_$n$X.png"
  # The help button: a question mark in a ring.
  "${C[@]}" -fill none -stroke "$c" -strokewidth 2 -draw "circle 12,12 12,2.5" -stroke none -fill "$c" \
      -font DejaVu-Sans-Bold -pointsize $((14 * S)) -gravity center -annotate +0+$S "?" "PNG32:help_24_$n$X.png"
done
# Split modes: a frame with the processed half (amber, "A" after) and the original (grey, "B").
# The tool bar's split box lists them in the order of the preview's split modes, and each shows
# the original where the preview puts it: 1 on top, 2 on the left, 3 at the bottom, 4 on the right.
split() {  # name, before-rect, after-rect
  "${C[@]}" -stroke none -fill '#9a9a9a' -draw "rectangle $2" -fill '#ffc850' -draw "rectangle $3" \
      -fill none -stroke '#e6e6e6' -strokewidth 1 -draw "rectangle 2,4 21,19" "PNG32:$1$X.png"
}
top="2,4 21,11"; bottom="2,12 21,19"; left="2,4 11,19"; right="12,4 21,19"
"${C[@]}" -stroke none -fill '#ffc850' -draw "rectangle 2,4 21,19" -fill none -stroke '#e6e6e6' \
    -strokewidth 1 -draw "rectangle 2,4 21,19" "PNG32:split_none_24_normal$X.png"
split split_horizontal_AB_24_normal "$top" "$bottom"   # 1
split split_vertical_BA_24_normal "$left" "$right"     # 2
split split_horizontal_BA_24_normal "$bottom" "$top"   # 3
split split_vertical_AB_24_normal "$right" "$left"     # 4
# The upload button: two dots, blue and pink; brighter under the mouse.
for s in active:'#0063dc':'#ff0084' inactive:'#3d8bff':'#ff4dab'; do
  n=${s%%:*}; rest=${s#*:}
  "${C[@]}" -stroke none -fill "${rest%%:*}" -draw "circle 7,12 7,7" -fill "${rest#*:}" -draw "circle 17,12 17,7" \
      "PNG32:flickr_24_$n$X.png"
done
# Pane arrows upward (the bottom pane floating), 16 x 16 as the other pane arrows.
for s in Passive:'#a8a8a8' Hover:'#ffffff'; do
  convert $(canvas 16 16) -fill "${s#*:}" -stroke none -draw "polygon 3,11 13,11 8,5" "PNG32:U-Arrow-Side-${s%%:*}$X.png"
done
# Batch buttons: previous, next, select all or none, add.
for s in Normal:'#d0d0d0' Hover:'#ffffff' Disabled:'#5a5a5a'; do
  n=${s%%:*}; c=${s#*:}
  convert $(canvas 20 20) -fill "$c" -stroke none -draw "polygon 13,3 13,17 5,10" "PNG32:LeftArrow_$n$X.png"
  convert $(canvas 20 20) -fill "$c" -stroke none -draw "polygon 7,3 7,17 15,10" "PNG32:RightArrow_$n$X.png"
  convert $(canvas 20 20) -fill none -stroke "$c" -strokewidth 1.5 -draw "rectangle 2,2 11,11" \
      -fill "$c" -draw "rectangle 8,8 17,17" "PNG32:SelectAllNone_$n$X.png"
done
for s in normal:'#d0d0d0' active:'#ffffff'; do
  convert $(canvas 20 20) -fill none -stroke "${s#*:}" -strokewidth 2.5 -draw "line 10,3 10,17" \
      -draw "line 3,10 17,10" "PNG32:plus_${s%%:*}$X.png"
done
# The grain panel's on/off switch: a pill with its knob right (on, amber track) or left (off, grey
# track); the hover forms are lighter.
for s in on:'#e0a030':'#f0f0f0' on-hover:'#f5b840':'#ffffff' off:'#5a5a5a':'#b4b4b4' off-hover:'#6e6e6e':'#e0e0e0'; do
  n=${s%%:*}; rest=${s#*:}; track=${rest%%:*}; knob=${rest#*:}
  case $n in on*) k="22,9 22,3.5" ;; *) k="10,9 10,3.5" ;; esac
  convert $(canvas 32 18) -fill "$track" -stroke '#202020' -strokewidth 1 \
      -draw "roundrectangle 3.5,3.5 28.5,14.5 5.5,5.5" -fill "$knob" -draw "circle $k" \
      "PNG32:switched-$n$X.png"
done
