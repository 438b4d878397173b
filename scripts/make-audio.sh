#!/usr/bin/env bash
# Regenerates every clip in assets/audio from sox and espeak-ng alone. sox runs with fixed random numbers
# and no dither, so the same tool versions give byte-identical files (check with sha256sum).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in sox espeak-ng; do
    command -v "$tool" >/dev/null || { echo "make-audio: $tool is not installed (Debian: $tool)" >&2; exit 1; }
done

out=assets/audio
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

rate=16000
fmt=(-r "$rate" -c 1 -b 16 -e signed-integer)
sx() { sox -R -D -q "$@"; }
# Fresh scratch file; called from command substitutions, so it cannot rely on a counter.
next() { mktemp -p "$tmp" partXXXXXX.wav; }

# silence LEN -> file
silence() {
    local f; f=$(next)
    sx -n "${fmt[@]}" "$f" trim 0 "$1"
    echo "$f"
}

# note WAVE SEMITONES_FROM_A4 LEN [extra effects...] -> file; a short attack and a release keep joins click-free
note() {
    local wave=$1 semis=$2 len=$3 f; shift 3
    f=$(next)
    sx -n "${fmt[@]}" "$f" synth "$len" "$wave" "%$semis" fade q 0.005 "$len" 0.06 "$@"
    echo "$f"
}

# melody OUT WAVE GAIN NOTE:LEN... with NOTE "r" for a rest
melody() {
    local dest=$1 wave=$2 vol=$3 parts=() n; shift 3
    for n in "$@"; do
        if [[ ${n%%:*} == r ]]; then parts+=("$(silence "${n##*:}")")
        else parts+=("$(note "$wave" "${n%%:*}" "${n##*:}" vol "$vol")"); fi
    done
    sx "${parts[@]}" "$dest"
}

# finish NAME INPUT [effects...]: resample to the shipped format and peak-normalise
finish() {
    local name=$1 src=$2; shift 2
    sx "$src" "${fmt[@]}" "$out/$name.wav" "$@"
}

# speak FILE VOICE SPEED PITCH TEXT -> trimmed speech at the shipped rate
speak() {
    local dest=$1 voice=$2 speed=$3 pitch=$4 text=$5 raw
    raw=$(next)
    espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$raw" "$text"
    sx "$raw" "${fmt[@]}" "$dest" gain -3 highpass 90 \
        silence 1 0.02 0.3% reverse silence 1 0.02 0.3% reverse pad 0.05 0.15
}

# Driver and direction lines: a plain voice, close to the listener.
voice() {
    local name=$1 text=$2 s
    s=$(next)
    speak "$s" en-us+m3 150 42 "$text"
    finish "$name" "$s" gain -n -1
}

# Station announcements: a two-tone chime, then speech through a small loudspeaker in a bus.
announce() {
    local name=$1 text=$2 s chime a b
    s=$(next)
    speak "$s" en-gb+f3 140 55 "$text"
    a=$(note sine 7 0.45 vol 0.5)
    b=$(note sine 3 0.7 vol 0.5)
    chime=$(next)
    sx "$a" "$b" "$chime"
    local speech; speech=$(next)
    sx "$s" "$speech" sinc 300-3400 gain -4 reverb 25 50 40
    local joined; joined=$(next)
    sx "$chime" "$(silence 0.1)" "$speech" "$joined"
    finish "$name" "$joined" gain -n -1
}

# --- Background music: 8 s loops at 120 bpm (0.25 s per eighth), bass and melody mixed ---------------
e=0.25 q=0.5
m=$(next)
melody "$m" pluck 0.9 \
    3:$e 7:$e 10:$e 7:$e 5:$e 7:$e 3:$q \
    2:$e 5:$e 10:$e 5:$e 2:$e r:$e -2:$q \
    0:$e 3:$e 7:$e 3:$e 0:$e 3:$e 7:$q \
    -4:$e 0:$e 3:$e 5:$e 7:$e 5:$e 3:$q
bass=$(next)
melody "$bass" triangle 0.7 \
    -21:$q -21:$q -14:$q -21:$q -26:$q -26:$q -19:$q -26:$q \
    -24:$q -24:$q -17:$q -24:$q -28:$q -28:$q -21:$q -28:$q
mix=$(next)
sx -m "$m" "$bass" "$mix"
finish GP_1 "$mix" gain -n -4

m=$(next)
melody "$m" square 0.35 \
    0:$q 3:$e 7:$e 12:$q 10:$e 7:$e \
    5:$q 8:$e 12:$e 10:$q 8:$e 5:$e \
    3:$q 7:$e 10:$e 15:$q 12:$e 10:$e \
    10:$e 7:$e 5:$e 2:$e -2:$q r:$q
bass=$(next)
melody "$bass" sine 0.9 \
    -24:$e -24:$e -12:$e -24:$e -24:$e -24:$e -12:$e -24:$e \
    -28:$e -28:$e -16:$e -28:$e -28:$e -28:$e -16:$e -28:$e \
    -21:$e -21:$e -9:$e -21:$e -21:$e -21:$e -9:$e -21:$e \
    -26:$e -26:$e -14:$e -26:$e -26:$e -26:$e -14:$e -26:$e
mix=$(next)
sx -m "$m" "$bass" "$mix"
finish GP_2 "$mix" lowpass 3500 gain -n -4

# Menu music: a calm 20 s loop at 96 bpm (0.3125 s per eighth), electric piano over a soft bass, quieter
# than the driving tracks so clicks and the garage stay on top.
e=0.3125 q=0.625 h=1.25
m=$(next)
melody "$m" pluck 0.8 \
    7:$e 10:$e 14:$q 12:$e 10:$e 7:$q \
    5:$e 9:$e 12:$q 10:$e 9:$e 5:$q \
    3:$e 7:$e 10:$q 12:$e 10:$e 7:$q \
    2:$e 5:$e 9:$q 7:$e 5:$e 2:$q \
    7:$e 10:$e 14:$q 15:$e 14:$e 12:$q \
    10:$e 9:$e 5:$q 7:$e 9:$e 10:$q \
    12:$e 10:$e 7:$q 5:$e 3:$e 2:$q \
    3:$q 2:$q -2:$h
bass=$(next)
melody "$bass" sine 0.8 \
    -14:$h -14:$h -16:$h -16:$h -18:$h -18:$h -19:$h -19:$h \
    -14:$h -14:$h -16:$h -16:$h -18:$h -18:$h -19:$h -14:$h
mix=$(next)
sx -m "$m" "$bass" "$mix"
finish MenuMusic "$mix" gain -3 lowpass 4000 reverb 30 gain -n -8

# --- Bus -----------------------------------------------------------------------------------------------
# Idle diesel: whole numbers of cycles in 3 s so the loop has no seam.
hum=$(next)
sx -r "$rate" -c 3 -n "${fmt[@]}" "$hum" synth 3 sawtooth 50 sine 100 brownnoise remix - lowpass 380 tremolo 6 35
finish BusEngine "$hum" gain -n -3

crank=$(next)
sx -n "${fmt[@]}" "$crank" synth 0.9 brownnoise synth 0.9 sine amod 11 lowpass 700 fade q 0.05 0.9 0.05
catch=$(next)
sx -r "$rate" -c 2 -n "${fmt[@]}" "$catch" synth 2.1 sawtooth 32:50 brownnoise remix - lowpass 450 \
    tremolo 7 30 fade q 0.08 2.1 0.5
start=$(next)
sx "$crank" "$catch" "$start"
finish StartEngineSound "$start" gain -n -2

beep=$(next)
sx -n "${fmt[@]}" "$beep" synth 0.45 square 1000 lowpass 3000 fade q 0.01 0.45 0.02 pad 0 0.55
beeps=$(next)
sx "$beep" "$beep" "$beeps"
finish ReverseSound "$beeps" gain -n -3

hiss=$(next)
sx -n "${fmt[@]}" "$hiss" synth 1.0 whitenoise vol 0.5 highpass 1800 lowpass 7000 fade q 0.01 1.0 0.7
thunk=$(next)
sx -n "${fmt[@]}" "$thunk" synth 0.25 sine 70 fade q 0.002 0.25 0.22
door=$(next)
sx "$hiss" "$thunk" "$door"
finish BusDoorSound "$door" gain -n -3

# Horn: a city bus's two-tone air horn, held as long as the key is; whole cycles of both tones in 1 s so
# the loop has no seam.
horn=$(next)
sx -r "$rate" -c 2 -n "${fmt[@]}" "$horn" synth 1 sawtooth 330 sawtooth 415 remix - lowpass 2500 \
    overdrive 6 gain -6 highpass 200
finish Horn "$horn" gain -n -3

# --- Markers -------------------------------------------------------------------------------------------
coin=$(next)
sx "$(note square 14 0.08 vol 0.5)" "$(note square 19 0.42 vol 0.5)" "$coin"
finish CheckPointVoice "$coin" lowpass 5000 gain -n -4

gift=$(next)
melody "$gift" pluck 0.9 15:0.09 19:0.09 22:0.09 27:0.09 31:0.4
finish GreenCheckpointSounds "$gift" gain -6 reverb 30 pad 0 0.2 gain -n -4

# --- Voice lines and jingles ---------------------------------------------------------------------------
voice HeyCaptain "Hey captain! Your passengers are waiting. Start the engine and let's roll."
announce DearPassengers "Dear passengers, we have reached your stop. Please take your belongings and mind the step."
announce AttentionPlease "Attention please! The road ahead is busy. Drive carefully."
voice ExcellentRide "Excellent ride! Thank you for driving with us today."
voice LetsGo "Let's go!"
voice ParkSound "Park the bus on the marker and open the doors."
voice TurnLeft "Turn left."
voice TurnRight "Turn right."
voice GoStraight "Go straight ahead."

# Waiting crowd: three murmured voices over a low rumble, 4 s with soft edges so it can loop.
babble=()
i=0
for accent in "en-us+m1 175 30" "en-gb+f2 165 70" "en-us+m4 185 45"; do
    read -r v s p <<<"$accent"
    words=("where is the bus today we need to go" "is this the right stop for the market" "hurry up the doors are open now")
    b=$(next)
    speak "$b" "$v" "$s" "$p" "${words[$i]}"
    babble+=("$b")
    i=$((i + 1))
done
rumble=$(next)
sx -n "${fmt[@]}" "$rumble" synth 5 pinknoise sinc 200-1200 vol 0.25
crowd=$(next)
sx -m "${babble[@]}" "$rumble" "$crowd" lowpass 1800 gain -6 reverb 60 50 80
finish PeopleCrowd "$crowd" trim 0 4 fade q 0.2 4 0.2 gain -n -3

# Footsteps: two walkers, one step each every 0.5 s, a quarter beat apart; 4 s loops cleanly.
stepA=$(next)
sx -n "${fmt[@]}" "$stepA" synth 0.07 brownnoise lowpass 400 fade q 0.002 0.07 0.05 pad 0 0.43
stepB=$(next)
sx -n "${fmt[@]}" "$stepB" synth 0.06 pinknoise bandpass 900 400h fade q 0.002 0.06 0.05 vol 0.6 pad 0.25 0.19
walkA=$(next)
walkB=$(next)
sx "$stepA" "$stepA" "$stepA" "$stepA" "$stepA" "$stepA" "$stepA" "$stepA" "$walkA"
sx "$stepB" "$stepB" "$stepB" "$stepB" "$stepB" "$stepB" "$stepB" "$stepB" "$walkB"
walk=$(next)
sx -m "$walkA" "$walkB" "$walk"
finish PeopleWalk "$walk" gain -n -3

win=$(next)
melody "$win" pluck 0.9 3:0.14 7:0.14 10:0.14 15:0.3 10:0.14 15:0.9
finish WinSound "$win" gain -6 reverb 40 pad 0 0.3 gain -n -2

fail=$(next)
melody "$fail" sawtooth 0.5 -2:0.35 -3:0.35 -4:0.35 -5:1.0
finish FailSound "$fail" lowpass 1500 tremolo 5 40 gain -n -2

# Button press in the menus and panels: a short soft tick, not the review dialog's brighter click.
tick=$(next)
sx -n "${fmt[@]}" "$tick" synth 0.03 sine 1300 synth 0.03 brownnoise mix fade q 0.001 0.03 0.025
finish ButtonClick "$tick" gain -3 lowpass 4000 gain -n -8

# --- Store review dialog -------------------------------------------------------------------------------
click=$(next)
sx -n "${fmt[@]}" "$click" synth 0.035 square 2200 fade q 0.001 0.035 0.03
finish clickClip "$click" gain -n -6

open=$(next)
melody "$open" sine 0.8 10:0.09 17:0.22
finish openDialogClip "$open" gain -n -5

happy=$(next)
melody "$happy" pluck 0.9 3:0.1 7:0.1 10:0.1 15:0.35
finish happyClip "$happy" gain -n -4

sad=$(next)
melody "$sad" triangle 0.8 3:0.3 -2:0.5
finish sadClip "$sad" lowpass 2000 gain -n -4

echo "make-audio: wrote $(ls "$out"/*.wav | wc -l) clips to $out ($(du -ch "$out"/*.wav | tail -1 | cut -f1))"
