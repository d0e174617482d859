# Shared start-up and clean-up for the host-test scripts that run the standalone program under a
# private X server and a private JACK server on its dummy backend. Source it after `set -u`; the
# sourcing script defines fail() (message, exit 1), which is called when something does not come up.
# Other developers run servers on this machine at the same time: the X display is always a free one,
# and the caller picks the JACK server name ($JACK_DEFAULT_SERVER).
#
# Every process added to `pids` is ended on exit: SIGTERM newest first, up to 3 s for all of them to
# go (a JACK server leaves its registry cleanly), then SIGKILL for any left.

pids=()
gt_cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2> /dev/null; done
    for _ in $(seq 30); do
        alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2> /dev/null && alive=1; done
        [ "$alive" -eq 0 ] && break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -9 "$pid" 2> /dev/null; done
}
trap gt_cleanup EXIT

# gt_start_jack <period>: jackd named $JACK_DEFAULT_SERVER on the dummy backend (48 kHz, 2 in, 2 out,
# <period> frames), logged to jackd.log; waits up to 15 s for it to take clients.
# JACK keeps at most 8 servers in its registry (/dev/shm/jack-shm-registry) and frees the entry of a
# server that died without its clean-up only when a server of the same name starts again; killed
# runs would fill it ("Too many servers already active"). While no JACK server runs on the machine
# every entry is stale, so the registry starts afresh.
gt_start_jack() {
    if ! pgrep -x jackd > /dev/null && ! pgrep -x jackdbus > /dev/null; then
        rm -f /dev/shm/jack-shm-registry
    fi
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$1" -C 2 -P 2 > jackd.log 2>&1 &
    pids+=($!)
    jack_wait -w -t 15 > /dev/null || fail "JACK server did not start"
}

# gt_start_xvfb_free <first> <last> <screen>: Xvfb on the first display number in first..last that has
# neither a lock file nor a socket, logged to xvfb.log; exports DISPLAY and waits up to 5 s for the
# socket.
gt_start_xvfb_free() {
    local display="" d
    for d in $(seq "$1" "$2"); do
        if [ ! -e "/tmp/.X$d-lock" ] && [ ! -e "/tmp/.X11-unix/X$d" ]; then display=":$d"; break; fi
    done
    [ -n "$display" ] || fail "no free X display"
    Xvfb "$display" -screen 0 "$3" -nolisten tcp > xvfb.log 2>&1 &
    pids+=($!)
    export DISPLAY="$display"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
}

# gt_start_xvfb_any <screen>: Xvfb picks a free display itself (-displayfd, the number written to
# display.txt), never resets, logged to xvfb.log; waits up to 10 s and exports DISPLAY.
gt_start_xvfb_any() {
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3> display.txt > xvfb.log 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
    [ -s display.txt ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -1 display.txt)"
}

# gt_private_session <work dir> <server name prefix>: a private home in <work dir>/home, the work dir
# as the current directory, and a JACK server name of this run's own (so two runs on one machine
# never share a server).
gt_private_session() {
    mkdir -p "$1/home"
    cd "$1" || fail "cannot enter $1"
    export HOME="$1/home"
    export JACK_DEFAULT_SERVER="$2-$$-$RANDOM$RANDOM"
    export JACK_NO_AUDIO_RESERVATION=1
}

# gt_poll <tries> <command...>: runs the command every 0.1 s until it prints something, at most
# <tries> times; prints the first line it printed and succeeds, or fails without output.
gt_poll() {
    local tries="$1" out
    shift
    for _ in $(seq "$tries"); do
        out="$("$@" 2> /dev/null | head -1)"
        [ -n "$out" ] && { echo "$out"; return 0; }
        sleep 0.1
    done
    return 1
}

# gt_play_tone <input 1> <input 2>: plays 30 s of two sines (220 Hz left, 330 Hz right, -12 dBFS) with
# jack-play into the two given JACK inputs instead of the system outputs; waits 1 s for the tone to
# settle.
gt_play_tone() {
    sox -n -r 48000 -c 2 -b 16 in.wav synth 30 sine 220 sine 330 vol 0.25 || fail "sox"
    jack-play in.wav > play.log 2>&1 &
    pids+=($!)
    local player
    player="$(gt_poll 100 gt_jack_client_matching '^jack-play[^:]*:')" || fail "jack-play did not start"
    local plays
    mapfile -t plays < <(jack_lsp 2> /dev/null | grep "^$player:out")
    [ ${#plays[@]} -ge 2 ] || fail "jack-play ports: ${plays[*]}"
    local targets=("$1" "$2") i
    for i in 0 1; do
        jack_disconnect "${plays[i]}" "system:playback_$((i + 1))" 2> /dev/null
        jack_connect "${plays[i]}" "${targets[i]}" || fail "connect ${plays[i]} to ${targets[i]}"
    done
    sleep 1
}

# gt_jack_client_matching <regex>: the client name of the first JACK port that matches.
gt_jack_client_matching() { jack_lsp 2> /dev/null | grep -E "$1" | head -1 | cut -d: -f1; }
