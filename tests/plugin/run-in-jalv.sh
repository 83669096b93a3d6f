#!/usr/bin/env bash
# Runs the LV2 bundle in Debian's jalv on a JACK server of its own with the dummy driver (no sound
# card), plays a noise burst into it with jack-play, records its outputs with jack-record and
# checks the recording: finite, not silent, and still ringing after the burst. Needs the Debian
# packages jalv, jackd2 and jack-tools; exits 77 (a skip) when they are missing.
#
#   tests/plugin/run-in-jalv.sh BUNDLE_DIR JACK_RECORDING [SCRATCH_DIR]
set -euo pipefail
bundle="${1:?usage: run-in-jalv.sh BUNDLE_DIR JACK_RECORDING [SCRATCH_DIR]}"
checker="${2:?usage: run-in-jalv.sh BUNDLE_DIR JACK_RECORDING [SCRATCH_DIR]}"
uri="https://veltmoor.audio/plugins/veltmoor"
skip=77

[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle: build the target Veltmoor_LV2 first" >&2; exit 1; }
[ -x "$checker" ] || { echo "no checker at $checker: build the target jack_recording first" >&2; exit 1; }
for tool in jackd jack_wait jack_lsp jalv jack-play jack-record; do
    if ! command -v "$tool" > /dev/null; then
        echo "skipped: $tool is missing (apt-get install jalv jackd2 jack-tools)" >&2
        exit "$skip"
    fi
done

if [ -n "${3:-}" ]; then
    scratch="$3"
    mkdir -p "$scratch"
    keep_scratch=1
else
    scratch="$(mktemp -d)"
    keep_scratch=0
fi
rm -f "$scratch"/*.log "$scratch"/*.wav "$scratch/jalv-input"

# A server of our own, found by name only by our clients: a user's JACK and parallel runs are
# never touched, and no client may start a server with a user's settings.
export JACK_DEFAULT_SERVER="veltmoor-test-$$-$RANDOM"
export JACK_NO_START_SERVER=1
LV2_PATH="$(cd "$bundle/.." && pwd)"
export LV2_PATH
client="veltmoor-$$"

# Every process also runs under a time limit, so none outlives a test that is killed outright.
jackd_pid=""
jalv_pid=""
player_pid=""
recorder_pid=""

# Waits up to $2 seconds for process $1 to end; fails if it is still running.
ended_within() {
    for _ in $(seq $(($2 * 10))); do
        kill -0 "$1" 2> /dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$1" 2> /dev/null
}
# Gives process $1 up to $2 seconds to end by itself, then ends it; collects it either way.
stop() {
    [ -n "$1" ] || return 0
    ended_within "$1" "$2" || kill "$1" 2> /dev/null || true
    wait "$1" 2> /dev/null || true
}
cleanup() {
    local status=$?
    stop "$player_pid" 0
    stop "$recorder_pid" 0
    # jalv quits at the end of its input and leaves the server cleanly; after a signal the
    # server can wait seconds for a client that is gone.
    exec 3>&- || true
    stop "$jalv_pid" 5
    stop "$jackd_pid" 0
    if [ "$status" -ne 0 ] && [ "$status" -ne "$skip" ]; then
        for log in "$scratch"/*.log; do
            [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; } >&2
        done
    fi
    [ "$keep_scratch" -eq 1 ] || rm -rf "$scratch"
}
trap cleanup EXIT

"$checker" burst "$scratch/burst.wav"

timeout 60 jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$scratch/jackd.log" 2>&1 &
jackd_pid=$!
if ! timeout 15 jack_wait -w -t 10 > /dev/null 2>&1; then
    echo "skipped: jackd with the dummy driver did not start here:" >&2
    cat "$scratch/jackd.log" >&2
    exit "$skip"
fi

# jalv reads commands from its standard input and quits at its end: an open pipe keeps it running.
mkfifo "$scratch/jalv-input"
timeout 60 jalv -n "$client" -x "$uri" < "$scratch/jalv-input" > "$scratch/jalv.log" 2>&1 &
jalv_pid=$!
exec 3> "$scratch/jalv-input"
for _ in $(seq 100); do
    jack_lsp 2> /dev/null | grep -qx "$client:audio_out_2" && break
    kill -0 "$jalv_pid" 2> /dev/null || { echo "jalv quit before its ports appeared" >&2; exit 1; }
    sleep 0.1
done
jack_lsp 2> /dev/null | grep -qx "$client:audio_out_2" || { echo "jalv showed no audio ports in 10 s" >&2; exit 1; }

# The plug-in builds its first response when jalv activates it, which may come after the ports
# appear: give it a moment before the burst arrives.
sleep 1

timeout 30 jack-record -p "$client:audio_out_%d" -t 3 "$scratch/output.wav" > "$scratch/jack-record.log" 2>&1 &
recorder_pid=$!
for _ in $(seq 50); do
    [ "$(jack_lsp -c "$client:audio_out_2" 2> /dev/null | wc -l)" -gt 1 ] && break
    sleep 0.1
done
[ "$(jack_lsp -c "$client:audio_out_2" 2> /dev/null | wc -l)" -gt 1 ] || { echo "jack-record did not connect to jalv" >&2; exit 1; }

JACK_PLAY_CONNECT_TO="$client:audio_in_%d" timeout 30 jack-play "$scratch/burst.wav" > "$scratch/jack-play.log" 2>&1 &
player_pid=$!
ended_within "$player_pid" 10 || { echo "jack-play did not finish playing the burst in 10 s" >&2; exit 1; }
wait "$player_pid" || { echo "jack-play failed" >&2; exit 1; }
player_pid=""
ended_within "$recorder_pid" 10 || { echo "jack-record did not finish recording in 10 s" >&2; exit 1; }
wait "$recorder_pid" || { echo "jack-record failed" >&2; exit 1; }
recorder_pid=""

kill -0 "$jalv_pid" 2> /dev/null || { echo "jalv quit while the burst played" >&2; exit 1; }
"$checker" check "$scratch/output.wav"
