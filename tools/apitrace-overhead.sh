#!/bin/bash
# The engine's overhead over its own OpenGL calls: plays a window of the production in a window on
# a virtual display, records the same window with apitrace, replays the recording, and compares
# the player's wall time per frame with the replay's over the same frames. The replay issues the
# recorded calls with nothing else between them, so player / replay is what the engine adds.
#
# usage: tools/apitrace-overhead.sh [--player PATH] [--start SECONDS] [--frames N] [--width W]
#                                   [--height H] [--rounds R] [--keep DIR]
# Run it from a production folder (the repository root for the sample production). Each round
# plays once and replays once, alternately; the fastest of each is compared (the machine is shared:
# the least disturbed run is the truest). Frames are compared by their median wall time: the first
# frames of a window carry one-off work (the driver compiling state variants) that the mean would
# let dominate a short window.
set -euo pipefail

player=./build/quolm
start=30
frames=300
width=640
height=360
rounds=2
keep=
while [ $# -gt 0 ]; do
    case "$1" in
        --player) player=$2 ;;
        --start) start=$2 ;;
        --frames) frames=$2 ;;
        --width) width=$2 ;;
        --height) height=$2 ;;
        --rounds) rounds=$2 ;;
        --keep) keep=$2 ;;
        *) echo "usage: $0 [--player PATH] [--start S] [--frames N] [--width W] [--height H] [--rounds R] [--keep DIR]" >&2
           exit 2 ;;
    esac
    shift 2
done
for tool in apitrace xvfb-run; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (setup/debian-packages.txt lists it)" >&2; exit 1; }
done
player=$(realpath "$player")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No audio output: time runs on the frame counter, so both runs draw exactly the same frames as
# fast as they can (the music's clock would pace the player to real time).
export SDL_AUDIODRIVER=none
screen="-screen 0 $((width + 64))x$((height + 64))x24"
args=(--windowed --no-vsync --start "$start" --frames "$frames" --width "$width" --height "$height")

echo "Recording $frames frames from ${start} s at ${width}x${height}..." >&2
xvfb-run -a -s "$screen" apitrace trace --api gl -o "$work/run.trace" "$player" "${args[@]}" >"$work/trace.log" 2>&1 ||
    { tail -n 20 "$work/trace.log" >&2; echo "recording failed" >&2; exit 1; }
[ -n "$keep" ] && mkdir -p "$keep" && cp "$work/run.trace" "$keep/"

best_player=
best_replay=
for round in $(seq 1 "$rounds"); do
    xvfb-run -a -s "$screen" "$player" "${args[@]}" >"$work/play.log" 2>&1 ||
        { tail -n 20 "$work/play.log" >&2; echo "playing failed" >&2; exit 1; }
    played=$(sed -n 's/^Played \([0-9]*\) frames in \([0-9.]*\) s (\([0-9.]*\) ms a frame, median \([0-9.]*\) ms).*/\1 \3 \4/p' \
        "$work/play.log" | tail -n 1)
    [ -n "$played" ] || { echo "the player printed no frame timing" >&2; exit 1; }
    read -r count player_mean player_median <<<"$played"
    [ "$count" -eq "$frames" ] || echo "note: the player drew $count of $frames frames" >&2

    # Frame ends of the replay (nanoseconds); the last $count of them close the playback window
    # (the frames before are the loading phase's progress bar).
    xvfb-run -a -s "$screen" apitrace replay --benchmark --pframe-times "$work/run.trace" >"$work/replay.log" 2>&1 ||
        { tail -n 20 "$work/replay.log" >&2; echo "replay failed" >&2; exit 1; }
    replayed=$(awk -v n="$count" '/^rendering_finished / { t[k++] = $2 }
        END {
            if (k <= n) exit 1
            for (i = 0; i < n; ++i) d[i] = (t[k - n + i] - t[k - n + i - 1]) / 1e6
            # insertion sort: a few thousand frames at most
            for (i = 1; i < n; ++i) { v = d[i]; for (j = i - 1; j >= 0 && d[j] > v; --j) d[j + 1] = d[j]; d[j + 1] = v }
            printf "%.4f %.4f", (t[k - 1] - t[k - 1 - n]) / 1e6 / n, d[int(n / 2)]
        }' "$work/replay.log") || { echo "the replay has fewer than $count frames" >&2; exit 1; }
    read -r replay_mean replay_median <<<"$replayed"
    echo "round $round: player $player_mean ms a frame (median $player_median), replay $replay_mean ms a frame (median $replay_median)" >&2
    best_player=$(awk -v a="$player_median" -v b="$best_player" 'BEGIN { print (b == "" || a < b) ? a : b }')
    best_replay=$(awk -v a="$replay_median" -v b="$best_replay" 'BEGIN { print (b == "" || a < b) ? a : b }')
done
awk -v p="$best_player" -v r="$best_replay" -v f="$frames" -v s="$start" -v w="$width" -v h="$height" 'BEGIN {
    printf "%d frames from %s s at %dx%d: median frame player %.3f ms, apitrace replay %.3f ms, overhead %.3f\n",
           f, s, w, h, p, r, p / r }'
