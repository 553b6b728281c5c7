#!/usr/bin/env bash
# Remakes web/fonts/Rubik.ttf and web/fonts/MaterialSymbolsRounded.ttf from the npm font packages.
# Needs: node + npm (registry access), and the Debian packages python3-fonttools, python3-brotli and woff2
# (apt-get install python3-fonttools python3-brotli woff2). The normal build uses the committed fonts
# and needs none of this; run it again when tools/fonts/icons.txt changes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
py=/usr/bin/python3
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}

rubik_pkg=@expo-google-fonts/rubik@0.4.2
symbols_pkg=material-symbols@0.50.0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work"
echo '{"private": true}' > package.json
npm install --silent --no-audit --no-fund --no-save --ignore-scripts "$rubik_pkg" "$symbols_pkg"
rubik_dir=node_modules/@expo-google-fonts/rubik
symbols_dir=node_modules/material-symbols

# Rubik: one variable font from the seven upright masters, cut to Latin, Cyrillic and common symbols
# (drops the Hebrew and Arabic the masters also carry).
"$py" "$here/build_rubik.py" "$rubik_dir" rubik-full.ttf
"$py" -m fontTools.subset rubik-full.ttf \
  --unicodes='U+0000-058F,U+1E00-1EFF,U+2000-2BFF,U+FB00-FB06,U+FEFF,U+FFFD' \
  --layout-features='*' --name-IDs='*' --name-languages='*' --glyph-names \
  --output-file=Rubik.ttf

# Material Symbols: only the page's icons; the page never varies the axes, so they are pinned to the
# font's defaults (FILL 0, GRAD 0, opsz 24, wght 400). The second cut drops the filled alternates that
# pinning FILL leaves unreachable.
cp "$symbols_dir/material-symbols-rounded.woff2" symbols.woff2
woff2_decompress symbols.woff2
unicodes=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/icons.txt" | grep -v '^$' | paste -sd, -)
"$py" -m fontTools.subset symbols.ttf --unicodes="$unicodes" --layout-features='*' --name-IDs='*' \
  --output-file=symbols-subset.ttf
"$py" -m fontTools.varLib.instancer symbols-subset.ttf FILL=0 GRAD=0 opsz=24 wght=400 \
  -o symbols-static.ttf
"$py" -m fontTools.subset symbols-static.ttf --unicodes="$unicodes" --layout-features='*' --name-IDs='*' \
  --output-file=MaterialSymbolsRounded.ttf

mkdir -p "$root/web/fonts" "$here/licenses"
cp Rubik.ttf MaterialSymbolsRounded.ttf "$root/web/fonts/"
cp "$rubik_dir/LICENSE_FONT" "$here/licenses/Rubik-OFL.txt"
cp "$symbols_dir/LICENSE" "$here/licenses/MaterialSymbols-Apache-2.0.txt"
ls -l "$root/web/fonts"
