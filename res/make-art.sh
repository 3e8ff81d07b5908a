#!/bin/sh
# Regenerates Quillon's artwork from scratch: the application icon
# (quillon-16/32/48/64/128/256.png), the start-up logo (Corvane.png) and the
# About-box picture (splash.png). Needs ImageMagick 6 (convert-im6.q16), awk
# and, for the lettering, the DejaVu fonts (any installed font is used if
# they are missing). Run it from anywhere:  sh res/make-art.sh
# The PNGs are checked in; the build does not run this script.
# shellcheck disable=SC2086
set -eu

cd "$(dirname "$0")"
IM=convert-im6.q16
command -v "$IM" >/dev/null 2>&1 || { echo "make-art.sh: $IM not found (install imagemagick)" >&2; exit 1; }

# Colours.
NAVY_TOP='#2b5283'     # tile gradient, top
NAVY_BOT='#1a3257'     # tile gradient, bottom
NAVY='#1f3b63'         # lettering
AMBER='#f5a524'        # the motif
GREY='#6b7684'         # small lettering
BEAM='rgba(255,255,255,0.16)'  # the band joining the two discs

# Writes small, reproducible PNGs (no time stamps or other metadata).
# $PNGOPTS is left unquoted on purpose: it holds several options.
PNGOPTS="-strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt"

# pick_font FILE... : prints the first font file that exists, else a font
# fontconfig offers, else nothing (ImageMagick's default is then tried, and
# the text is left out if that fails too).
pick_font() {
    for f in "$@"; do
        [ -f "$f" ] && { echo "$f"; return; }
    done
    if command -v fc-match >/dev/null 2>&1; then
        f=$(fc-match -f '%{file}' 'sans:bold' 2>/dev/null || true)
        [ -n "$f" ] && [ -f "$f" ] && { echo "$f"; return; }
        f=$(fc-list -f '%{file}\n' 2>/dev/null | grep -i -E '\.(ttf|otf)$' | sort | head -n 1 || true)
        [ -n "$f" ] && [ -f "$f" ] && { echo "$f"; return; }
    fi
    echo ""
}
D=/usr/share/fonts/truetype/dejavu
FONT_BOLD=$(pick_font $D/DejaVuSans-Bold.ttf /usr/share/fonts/TTF/DejaVuSans-Bold.ttf \
    /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf)
FONT_BOOK=$(pick_font $D/DejaVuSans.ttf /usr/share/fonts/TTF/DejaVuSans.ttf \
    /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf)
[ -n "$FONT_BOOK" ] || FONT_BOOK=$FONT_BOLD
font_opt() { [ -n "$1" ] && printf -- '-font %s' "$1"; }

# motif_mvg SIZE OX OY : MVG drawing of the motif (without the tile) for an
# icon of SIZE pixels whose top-left corner is at OX,OY. The design lives on a
# 16x16 grid: a blocky "pixel" disc at the lower left grows, along a
# faint beam, into a large smooth disc at the upper right. The blocks sit on
# whole pixels at every size, so they stay crisp.
motif_mvg() {
    awk -v s="$1" -v ox="$2" -v oy="$3" -v amber="$AMBER" -v beam="$BEAM" 'BEGIN {
        u = s / 16
        # Centres and radii on the 16x16 grid.
        x1 = 4.5;  y1 = 11.5; r1 = 2.5     # pixel disc (5x5 blocks)
        x2 = 10.5; y2 = 5.5;  r2 = 4.0     # smooth disc
        # The beam: the band between the two outer tangents of the discs.
        dx = x2 - x1; dy = y2 - y1; L = sqrt(dx * dx + dy * dy); dx /= L; dy /= L
        sa = (r2 - r1) / L; ca = sqrt(1 - sa * sa)
        printf "fill %s stroke none\n", beam
        printf "polygon"
        for (k = -1; k <= 1; k += 2) {
            nx = -sa * dx - k * ca * dy; ny = -sa * dy + k * ca * dx
            if (k < 0) printf " %.3f,%.3f %.3f,%.3f", X(x1 + r1 * nx), Y(y1 + r1 * ny), X(x2 + r2 * nx), Y(y2 + r2 * ny)
            else       printf " %.3f,%.3f %.3f,%.3f", X(x2 + r2 * nx), Y(y2 + r2 * ny), X(x1 + r1 * nx), Y(y1 + r1 * ny)
        }
        printf "\n"
        # Pixel disc: the blocks of an n x n grid whose centres lie inside
        # the disc. Five blocks across at small sizes, ten from 128 px up.
        n = (s >= 128) ? 10 : 5; b = 2 * r1 / n
        printf "fill %s\n", amber
        for (r = 0; r < n; r++) for (c = 0; c < n; c++) {
            ex = c + 0.5 - n / 2; ey = r + 0.5 - n / 2
            if (ex * ex + ey * ey > n * n / 4) continue
            gx = x1 - r1 + c * b; gy = y1 - r1 + r * b
            printf "rectangle %d,%d %d,%d\n", ox + int(gx * u + 0.5), oy + int(gy * u + 0.5), \
                ox + int((gx + b) * u + 0.5) - 1, oy + int((gy + b) * u + 0.5) - 1
        }
        # Smooth disc.
        printf "circle %.3f,%.3f %.3f,%.3f\n", X(x2), Y(y2), X(x2 + r2), Y(y2)
    }
    # Grid position -> drawing coordinate. ImageMagick puts pixel centres on
    # whole coordinates, so a continuous position p is drawn at p - 0.5.
    function X(v) { return ox + v * u - 0.5 }
    function Y(v) { return oy + v * u - 0.5 }'
}

# icon SIZE : writes quillon-SIZE.png.
icon() {
    s=$1
    m=$((s / 32))                       # margin around the tile
    r=$(awk -v s="$s" 'BEGIN { printf "%.2f", s * 0.19 }')
    e=$((s - 1 - m))
    $IM -size "${s}x${s}" xc:none \
        \( -size "${s}x${s}" gradient:"$NAVY_TOP"-"$NAVY_BOT" \) \
        \( -size "${s}x${s}" xc:none -fill white -draw "roundrectangle $m,$m $e,$e $r,$r" \) \
        -delete 0 -compose CopyOpacity -composite -compose Over \
        -draw "$(motif_mvg "$s" 0 0)" \
        $PNGOPTS PNG32:"quillon-$s.png"
}

for s in 16 32 48 64 128 256; do icon "$s"; done

# text_png TEXT FONT POINTSIZE COLOUR OUT : the text, trimmed to its ink,
# on a transparent background.
text_png() {
    # shellcheck disable=SC2046
    $IM -background none $(font_opt "$2") -pointsize "$3" -fill "$4" \
        label:"$1" -trim +repage "$5" 2>/dev/null || {
        echo "make-art.sh: no usable font; leaving out the text \"$1\"" >&2
        $IM -size 1x1 xc:none "$5"
    }
}

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# The logo, shown top-left in the preview area at start-up: the icon on the
# left, the name and maker on the right, a short line about the program below.
text_png "Quillon" "$FONT_BOLD" 64 "$NAVY" "$TMP/name.png"
text_png "by Corvane" "$FONT_BOOK" 20 "$GREY" "$TMP/by.png"
text_png "Enlarges photos and graphics 2× to 16× with sharp edges" \
    "$FONT_BOOK" 13 "$GREY" "$TMP/tag.png"
dim() { $IM "$1" -format "%$2" info:; }     # dim FILE w|h

# Icon centred at y=124; the two lines of text centred on it as a block.
gap=14
nh=$(dim "$TMP/name.png" h); bh=$(dim "$TMP/by.png" h)
ty=$((124 - (nh + gap + bh) / 2))
tw=$(dim "$TMP/tag.png" w)
$IM -size 480x320 xc:white \
    quillon-128.png -geometry +36+60 -composite \
    "$TMP/name.png" -geometry +188+$ty -composite \
    "$TMP/by.png" -geometry +192+$((ty + nh + gap)) -composite \
    -fill '#e2e7ee' -draw "rectangle 40,226 439,226" \
    "$TMP/tag.png" -geometry +$(((480 - tw) / 2))+244 -composite \
    -alpha off $PNGOPTS PNG24:Corvane.png

# The About-box picture: 200 x 256, no transparency.
text_png "Quillon" "$FONT_BOLD" 34 "$NAVY" "$TMP/sname.png"
text_png "by Corvane" "$FONT_BOOK" 13 "$GREY" "$TMP/sby.png"
sw=$(dim "$TMP/sname.png" w); bw=$(dim "$TMP/sby.png" w)
$IM -size 200x256 gradient:'#ffffff'-'#e9eef5' \
    quillon-128.png -geometry +36+24 -composite \
    "$TMP/sname.png" -geometry +$(((200 - sw) / 2))+170 -composite \
    "$TMP/sby.png" -geometry +$(((200 - bw) / 2))+218 -composite \
    -alpha off -type TrueColor $PNGOPTS PNG24:splash.png
