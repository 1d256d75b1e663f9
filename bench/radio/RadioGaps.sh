#!/usr/bin/env bash
# Gaps in what is heard from a station while the machine is busy: the whole
# player in its window (Xvfb) plays an MP3, an Ogg Vorbis and an Ogg Opus
# station from a local icecast2 fed by ffmpeg through a private PulseAudio null
# sink, with two busy processes beside it; the sink's monitor is recorded and every stretch of
# silence over 5 ms in the steady tone is a gap. The reference is ffmpeg playing
# the same station through the same sink under the same load.
#   bench/radio/RadioGaps.sh [path/to/mirvo] [seconds per run, default 60]
set -euo pipefail
mirvo=$(realpath "${1:-build/src/mirvo}")
seconds=${2:-60}
# shellcheck source=../Common.sh
source "$(dirname "$0")/../Common.sh"

make_tone 120
start_icecast
# Live encoders as stations use them: ffmpeg encodes the looped tone in real
# time and sends it to the mount.
live_source() {  # MOUNT CONTENT-TYPE FFMPEG-ARGS...
    local mount=$1 type=$2
    shift 2
    ffmpeg -loglevel quiet -re -stream_loop -1 -i "$work/tone.wav" "$@" -content_type "$type" \
        "icecast://source:hackme@127.0.0.1:$port$mount" &
    children+=($!)
    wait_mount "$mount"
}
live_source /radio.mp3 audio/mpeg -c:a libmp3lame -b:a 128k -f mp3
live_source /radio.ogg audio/ogg -c:a libvorbis -b:a 128k -f ogg
live_source /radio.opus audio/ogg -c:a libopus -b:a 96k -f ogg
start_desktop_sound

busy=()
start_busy() {
    for _ in 1 2; do
        sh -c 'while :; do :; done' &
        busy+=($!)
        children+=($!)
    done
}
stop_busy() {
    kill "${busy[@]}" 2>/dev/null || true
    wait "${busy[@]}" 2>/dev/null || true
    busy=()
}

# gaps FILE: the count of silent stretches over 5 ms in a raw 44.1 kHz stereo
# s16 recording and the longest in ms, leaving out the first and last second;
# a recording that is mostly silence means nothing played.
gaps() {
    python3 - "$1" <<'PY'
import array, sys
data = array.array("h", open(sys.argv[1], "rb").read())
frames = len(data) // 2
span = range(44100, frames - 44100)
quiet, silent, count, longest = 0, 0, 0, 0
for i in span:
    if abs(data[2 * i]) < 64 and abs(data[2 * i + 1]) < 64:
        quiet += 1
        silent += 1
        continue
    if quiet > 220:
        count += 1
        longest = max(longest, quiet)
    quiet = 0
if quiet > 220:
    count += 1
    longest = max(longest, quiet)
if len(span) < 44100 or silent > len(span) // 10:
    sys.exit(f"{sys.argv[1]}: nothing played")
print(count, round(longest / 44.1))
PY
}

# record NAME: the sink's monitor for the run's time into $work/NAME.raw.
record() {
    timeout "$seconds" parecord --device=bench_null.monitor --raw --format=s16le --rate=44100 \
        --channels=2 "$work/$1.raw" || true
}

home="$work/mirvo"
mkdir -p "$home"
results=()
for mount in radio.mp3 radio.ogg radio.opus; do
    station="http://127.0.0.1:$port/$mount"
    start_busy
    printf "[General]\nDevice=1\n" >"$home/Mirvo.ini"
    MIRVO_HOME="$home" MIRVO_INSTANCE="$work/socket" SDL_AUDIODRIVER=pulseaudio \
        QT_QPA_PLATFORM=xcb "$mirvo" "$station" >/dev/null 2>&1 &
    pid=$!
    children+=("$pid")
    sleep 4
    playing_on_sink "$pid" || { echo "the player is not playing $mount" >&2; exit 1; }
    record "mirvo-$mount"
    MIRVO_HOME="$home" MIRVO_INSTANCE="$work/socket" QT_QPA_PLATFORM=offscreen "$mirvo" -quit
    wait "$pid" || true

    ffmpeg -loglevel quiet -i "$station" -f pulse -device bench_null "$mount" &
    reference=$!
    children+=("$reference")
    sleep 4
    record "ffmpeg-$mount"
    kill "$reference"
    wait "$reference" 2>/dev/null || true
    stop_busy

    read -r mine mine_longest < <(gaps "$work/mirvo-$mount.raw")
    read -r theirs theirs_longest < <(gaps "$work/ffmpeg-$mount.raw")
    [ -n "${mine:-}" ] && [ -n "${theirs:-}" ] || exit 1
    results+=("$(printf "%-10s mirvo: %d gaps over 5 ms (longest %d ms)   ffmpeg: %d (longest %d ms)   ratio %s" \
        "$mount" "$mine" "$mine_longest" "$theirs" "$theirs_longest" \
        "$(awk -v a="$mine" -v b="$theirs" 'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : (a > 0 ? "inf" : "1.00")) }')")")
done
echo "$seconds s per station, two busy processes beside each player:"
printf "%s\n" "${results[@]}"
