#!/usr/bin/env bash
# A private virtual X server (Xvfb) for a test run, a test or a script: the one place the project
# starts one. It takes a display number that no other server on the machine holds, so the display is
# always this caller's own; it listens on no TCP port and never resets when its last client leaves,
# and tells its number (-displayfd) only once it takes clients.
#
# As a command:
#   private_xvfb.sh run <screen>          becomes the server (exec): its display number, then a newline,
#                                          on standard output (for a program that forks it)
#   private_xvfb.sh start <dir> [screen]  starts a detached server, writes ":N" to <dir>/display and
#                                          its process id to <dir>/pid; returns once it takes clients
#   private_xvfb.sh stop <dir>            ends the server that start left in <dir>
# Sourced:
#   gt_xvfb_start <screen> <log>          starts a server as a child of the calling shell, exports
#                                          DISPLAY and sets GT_XVFB_PID; returns 1 if it did not start
#   gt_area_sum, gt_wait_area_drawn       read an area of the screen (below)

# gt_xvfb_free_number: a display number from 150 on, at a random place, that no server holds (no lock
# file, no socket). Low numbers stay free for people's own servers, and :0 is where a program without
# DISPLAY goes, so a test server is never there.
gt_xvfb_free_number() {
    local n _
    for _ in $(seq 200); do
        n=$((150 + RANDOM % 750))
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            echo "$n"
            return 0
        fi
    done
    return 1
}

# gt_xvfb_launch <screen> <number file> <log> [detach]: starts the server in the background with its
# number written to <number file> once it takes clients; sets GT_XVFB_PID. Another server may take
# the number first: then the next free one is tried, up to 10 times, each waited for up to 20 s.
gt_xvfb_launch() {
    local screen="$1" numbers="$2" log="$3" detach="${4:-}" n _ try
    for try in $(seq 10); do
        n="$(gt_xvfb_free_number)" || return 1
        : > "$numbers"
        if [ -n "$detach" ]; then
            setsid Xvfb ":$n" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
                3> "$numbers" > "$log" 2>&1 < /dev/null &
        else
            Xvfb ":$n" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3> "$numbers" > "$log" 2>&1 < /dev/null &
        fi
        GT_XVFB_PID=$!
        for _ in $(seq 200); do
            [ -s "$numbers" ] && return 0
            kill -0 "$GT_XVFB_PID" 2> /dev/null || break
            sleep 0.1
        done
        [ -s "$numbers" ] && return 0
        gt_xvfb_stop_pid "$GT_XVFB_PID"
    done
    return 1
}

gt_xvfb_start() {
    local numbers
    numbers="$(mktemp)"
    if ! gt_xvfb_launch "$1" "$numbers" "$2"; then
        rm -f "$numbers"
        return 1
    fi
    export DISPLAY=":$(head -1 "$numbers")"
    rm -f "$numbers"
}

# gt_xvfb_stop_pid <pid>: ends that server (if it is still an Xvfb: a process id can be reused),
# waiting up to 5 s before it is killed.
gt_xvfb_stop_pid() {
    local pid="$1" _
    [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = Xvfb ] || return 0
    kill "$pid" 2> /dev/null
    for _ in $(seq 50); do
        kill -0 "$pid" 2> /dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2> /dev/null
    return 0
}

# gt_area_sum <x> <y> <width> <height>: a checksum of that area of the screen as it is now.
gt_area_sum() { xwd -root -silent | xwdtopnm 2> /dev/null | pamcut "$1" "$2" "$3" "$4" | md5sum | cut -d' ' -f1; }

# gt_wait_area_drawn <x> <y> <width> <height>: waits up to 10 s until the area shows more than one
# colour and looks the same twice in a row (the window's first paint is done).
gt_wait_area_drawn() {
    local last="" now _
    for _ in $(seq 100); do
        if [ "$(xwd -root -silent | xwdtopnm 2> /dev/null | pamcut "$@" | ppmtopgm | pamsumm -max -brief)" != \
            "$(xwd -root -silent | xwdtopnm 2> /dev/null | pamcut "$@" | ppmtopgm | pamsumm -min -brief)" ]; then
            now="$(gt_area_sum "$@")"
            [ "$now" = "$last" ] && return 0
            last="$now"
        fi
        sleep 0.1
    done
    return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -u
    case "${1:-}" in
    run)
        n="$(gt_xvfb_free_number)" || { echo "private_xvfb.sh: no free display number" >&2; exit 1; }
        exec Xvfb ":$n" -displayfd 1 -screen 0 "${2:-1280x1024x24}" -nolisten tcp -noreset
        ;;
    start)
        dir="$2"
        mkdir -p "$dir"
        # A server an interrupted earlier run left behind ends first.
        [ -s "$dir/pid" ] && gt_xvfb_stop_pid "$(cat "$dir/pid")"
        rm -f "$dir/display" "$dir/pid"
        if ! gt_xvfb_launch "${3:-1280x1024x24}" "$dir/number" "$dir/xvfb.log" detach; then
            echo "private_xvfb.sh: Xvfb did not start:" >&2
            cat "$dir/xvfb.log" >&2
            gt_xvfb_stop_pid "$GT_XVFB_PID"
            exit 1
        fi
        echo "$GT_XVFB_PID" > "$dir/pid"
        echo ":$(head -1 "$dir/number")" > "$dir/display"
        echo "private X display $(cat "$dir/display") (process $GT_XVFB_PID)"
        ;;
    stop)
        dir="$2"
        [ -s "$dir/pid" ] && gt_xvfb_stop_pid "$(cat "$dir/pid")"
        rm -f "$dir/display" "$dir/pid" "$dir/number"
        ;;
    *)
        echo "usage: private_xvfb.sh run <screen> | start <dir> [screen] | stop <dir>" >&2
        exit 2
        ;;
    esac
fi
