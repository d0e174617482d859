# Shared start-up and clean-up for the host-test scripts that run the standalone program under a
# private X server and a private JACK server on its dummy backend. Source it after `set -u`; the
# sourcing script defines fail() (message, exit 1), which is called when something does not come up.
# Other developers run servers on this machine at the same time: the X display is always a free one,
# and the JACK server's name is this run's own (gt_private_session).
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
    # Reaped, not only killed, before this script ends and frees the server name's lock: JACK counts
    # a server's name as taken while its process exists, a zombie included.
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null; done
}
trap gt_cleanup EXIT

# gt_start_jack <period>: jackd named $JACK_DEFAULT_SERVER on the dummy backend (48 kHz, 2 in, 2 out,
# <period> frames), logged to jackd.log; waits up to 15 s for it to take clients. A server of the same
# name that is still going away (the run that held the name before, ended by SIGKILL an instant ago,
# not yet reaped) makes jackd say "already active" and end at once: it is started again, for up to
# 10 s, until the name is free.
gt_jack_state() { # <jackd pid>: "up" once it takes clients, "gone" once it has ended
    if ! kill -0 "$1" 2> /dev/null || grep -q 'Failed to open server' jackd.log; then
        echo gone
    elif [ "$(jack_wait -c 2> /dev/null)" = running ]; then
        echo up
    fi
}
gt_start_jack() {
    local attempt jack state
    for attempt in $(seq 50); do
        jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$1" -C 2 -P 2 > jackd.log 2>&1 &
        jack=$!
        pids+=("$jack")
        state="$(gt_poll 150 gt_jack_state "$jack")"
        [ "$state" = up ] && return 0
        [ "$state" = gone ] && grep -q 'already active' jackd.log || break
        wait "$jack" 2> /dev/null
        sleep 0.2
    done
    cat jackd.log
    fail "JACK server did not start"
}

# gt_start_xvfb <screen>: a private X server (support/private_xvfb.sh), logged to xvfb.log; exports
# DISPLAY.
source "$(dirname "${BASH_SOURCE[0]}")/private_xvfb.sh"
gt_start_xvfb() {
    gt_xvfb_start "$1" xvfb.log || fail "Xvfb did not start"
    pids+=("$GT_XVFB_PID")
}

# gt_private_session <work dir>: a private home in <work dir>/home, the work dir as the current
# directory, and a JACK server name of this run's own (two runs on one machine never share a server).
# JACK's registry of servers (/dev/shm/jack-shm-registry, shared by every user of the machine) holds
# at most 8 names, and frees the entry of a server that died without its clean-up only when a server
# of the same name starts again. So the names come from a small pool, each held by a lock for the
# run's lifetime: a run that was killed leaves its name to the next run, which reclaims the entry,
# and the tests never fill the registry nor touch anyone else's entries.
gt_private_session() {
    mkdir -p "$1/home"
    cd "$1" || fail "cannot enter $1"
    export HOME="$1/home"
    export JACK_NO_AUDIO_RESERVATION=1
    local k lock
    for k in 0 1 2 3 wait; do
        if [ "$k" = wait ]; then
            k=0 # every name in use: wait for the first
            lock="/tmp/gt-jack-$(id -u)-$k.lock"
            exec {gt_jack_lock}> "$lock" || fail "cannot open $lock"
            flock -w 600 "$gt_jack_lock" || fail "no JACK server name came free"
            break
        fi
        lock="/tmp/gt-jack-$(id -u)-$k.lock"
        exec {gt_jack_lock}> "$lock" || continue
        flock -n "$gt_jack_lock" && break
        exec {gt_jack_lock}>&-
    done
    export JACK_DEFAULT_SERVER="gt-test-$(id -u)-$k"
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
# jack-play into the two given JACK inputs instead of the system outputs; returns once JACK lists
# both connections.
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
    for i in 0 1; do
        gt_poll 100 gt_jack_connected "${plays[i]}" "${targets[i]}" > /dev/null ||
            fail "${plays[i]} never reached ${targets[i]}"
    done
}

# gt_jack_connected <port> <other>: prints "yes" when JACK lists the two ports as connected.
gt_jack_connected() { jack_lsp -c "$1" 2> /dev/null | grep -qx "[[:space:]]*$2" && echo yes; }

# gt_wait_area_change <sum> <x> <y> <width> <height>: waits up to 10 s until the area differs from the
# checksum taken before (a click or a drag has been drawn); fails if it never does.
gt_wait_area_change() {
    local before="$1" _
    shift
    for _ in $(seq 100); do
        [ "$(gt_area_sum "$@")" != "$before" ] && return 0
        sleep 0.1
    done
    return 1
}

# gt_jack_client_matching <regex>: the client name of the first JACK port that matches.
gt_jack_client_matching() { jack_lsp 2> /dev/null | grep -E "$1" | head -1 | cut -d: -f1; }
