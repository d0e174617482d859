#!/usr/bin/env bash
# Runs the standalone program for editor_standalone_host_test.cpp: a private JACK server on its dummy
# backend, a private X server, the program on JACK; xdotool clicks the editor's A/B button and drags
# its gain knob, then the program is asked to quit (SIGTERM) and saves its state.
# Usage: standalone_e2e.sh <program> <work dir>. Prints "settings=<file>" for the file holding the
# saved state; screenshots before.png and after.png land in the work dir. Every process it starts is
# ended on exit.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb_jack.sh"
program="$1"
fail() { echo "FAIL: $*"; exit 1; }
gt_private_session "$2"
mkdir -p "$HOME/.config/Velmor"
export XDG_CONFIG_HOME="$HOME/.config"
export JACK_NO_START_SERVER=1

# The device setup under the project's standalone key and under JACK's stock wrapper's key.
device='<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>'
for f in "$HOME/.config/Velmor/GlimmerhausenTessaryn.settings" "$HOME/.config/Glimmerhausen Tessaryn.settings"; do
    cat > "$f" << XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioDeviceState">$device</VALUE>
  <VALUE name="audioSetup">$device</VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML
done

gt_start_jack 512
gt_start_xvfb 1024x900x24

"$program" > standalone.log 2>&1 &
app=$!
pids+=($app)
wid="$(gt_poll 150 xdotool search --onlyvisible --name 'Glimmerhausen Tessaryn')" || fail "no program window"
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The editor (650 x 650) fills the bottom of the window's client area.
ex=$X
ey=$((Y + HEIGHT - 650))
echo "window=$WIDTH x $HEIGHT at $X,$Y editor at $ex,$ey"
gt_wait_area_drawn "$ex" "$ey" 650 650 || fail "the editor was never drawn"
shot() { xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > "$1" 2> /dev/null; }
shot before.png

# A loaded machine now and then loses a press on a window it has only just mapped (the program never
# hears of it). press_until_changed <press> <sum before> <x> <y> <w> <h>: runs the press command until
# the screen area's sum differs from the one before, waiting for it after each, up to three times.
press_until_changed() {
    local press="$1" before="$2" _
    shift 2
    for _ in 1 2 3; do
        $press
        gt_wait_area_change "$before" "$@" && return 0
    done
    return 1
}
# The A/B button (row 9: 344,5 47x20 in the top bar): waits until it shows the other channel. The
# pointer goes there once: a repeated move to where it is would wait in vain for --sync.
ab="$(gt_area_sum $((ex + 344)) $((ey + 5)) 47 20)"
xdotool mousemove --sync $((ex + 367)) $((ey + 15))
click() { xdotool click 1; }
press_until_changed click "$ab" $((ex + 344)) $((ey + 5)) 47 20 || fail "the A/B button did not change"
# The gain knob (row 21: 155,164 38x39): press and drag upwards (in steps a hand would take), then
# wait until the knob is drawn turned.
knob="$(gt_area_sum $((ex + 155)) $((ey + 164)) 38 39)"
drag_gain_up() {
    xdotool mousemove --sync $((ex + 174)) $((ey + 183))
    xdotool mousedown 1
    for _ in $(seq 16); do xdotool mousemove_relative --sync -- 0 -6; done
    xdotool mouseup 1
}
press_until_changed drag_gain_up "$knob" $((ex + 155)) $((ey + 164)) 38 39 || fail "the gain knob did not turn"
shot after.png

kill -TERM "$app"
for _ in $(seq 100); do kill -0 "$app" 2> /dev/null || break; sleep 0.1; done
kill -0 "$app" 2> /dev/null && fail "the program did not quit on SIGTERM"
settings="$(grep -l 'filterState' "$HOME/.config/Velmor/GlimmerhausenTessaryn.settings" "$HOME/.config/Glimmerhausen Tessaryn.settings" 2> /dev/null | head -1)"
[ -n "$settings" ] || fail "no saved state"
echo "settings=$settings"
