#!/usr/bin/env bash
# The page's sounds: each clip of SRC at the lowest rate that keeps all of it, written to DEST. A clip goes to
# 8 or 12 kHz only where what it has above that rate's band edge is 50 dB or more under its own level, and
# only if sox then reads the same level, no higher peak and the same length; otherwise it is copied as it is.
# The native game and its traces keep assets/audio untouched; this only makes the download smaller.
# usage: scripts/web-audio.sh SRC DEST
set -euo pipefail
src=$1 dest=$2
command -v sox >/dev/null || { echo "web-audio: sox is not installed (Debian: sox)" >&2; exit 1; }
mkdir -p "$dest"
rm -f "$dest"/*.wav

# stat FILE [effects...] -> "RMS_dB PEAK_dB SECONDS"; a silent band reads as -200 dB
stat() {
  local f=$1; shift
  sox -R -D "$f" -n "$@" stats 2>&1 | awk -v len="$(soxi -D "$f")" '
    function db(v) { return v ~ /^-?[0-9.]+$/ ? v : -200 }
    /^RMS lev dB/ { rms = db($4) } /^Pk lev dB/ { pk = db($4) }
    END { print rms, pk, len }'
}

for f in "$src"/*.wav; do
  name=$(basename "$f")
  rate=$(soxi -r "$f")
  read -r rms pk len <<<"$(stat "$f")"
  chosen=$rate note="kept"
  for to in 8000 12000; do
    ((to < rate)) || continue
    # sox's rate keeps 95 % of the new band.
    edge=$((to * 95 / 200))
    read -r above _ _ <<<"$(stat "$f" sinc "$edge")"
    awk -v l="$rms" -v a="$above" 'BEGIN { exit !(l - a >= 50) }' || continue
    sox -R -D -q "$f" -b 16 "$dest/$name" rate -v "$to"
    read -r nrms npk nlen <<<"$(stat "$dest/$name")"
    if awk -v r="$rms" -v p="$pk" -v l="$len" -v nr="$nrms" -v np="$npk" -v nl="$nlen" -v to="$to" \
      'BEGIN { d = nr - r; e = nl - l; exit !(d <= 0.1 && d >= -0.1 && np <= p + 0.05 && e <= 1.0 / to && e >= -1.0 / to) }'; then
      chosen=$to note="$(awk -v l="$rms" -v a="$above" 'BEGIN { printf "%.0f", l - a }') dB under its level above $edge Hz"
      break
    fi
  done
  if ((chosen == rate)); then
    cp "$f" "$dest/$name"
  fi
  read -r nrms npk nlen <<<"$(stat "$dest/$name")"
  echo "web-audio: $name $rate -> $chosen Hz ($note): RMS $rms -> $nrms dB, peak $pk -> $npk dB, $len -> $nlen s"
done
