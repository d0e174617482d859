#!/usr/bin/env bash
# Runs the standalone program from outside for program_host_test.cpp: a private X server (Xvfb picks
# a free display), optionally a private JACK server on its dummy backend (a unique server name), and
# the program started, driven (xdotool, wm_close) and ended several times in a row.
# Usage: program_session.sh <scenario> <program> <wm_close> <work dir>
#   scenario "sessions": four runs under JACK (first run, state injected + SIGTERM, restore + second
#            instance + SIGINT, damaged state); "nodevice": no JACK server and no sound card;
#            "look": no JACK server; the menu bar, its menu and the audio settings dialog measured
#            on screen; "hostile": no JACK server, one start per settings file in <work dir>/cases (made by the
#            test; the names "fifo" and "zeros4g" are made here: a FIFO, 4 GiB of zero bytes, sparse);
#            "framed": no JACK server; under a window manager (openbox), which frames the window, the
#            window moved, the program closed and started again; "menupick" and "menupick_wm": a preset
#            picked from a sub-menu of the preset menu with real clicks, without and with openbox, and
#            the editor where the menu lay read back from the screen (the test puts the presets in);
#            "oddhome": no JACK server, started with homes whose names are not UTF-8; "movekill": under
#            openbox, the window moved, the settings file waited for, the program killed (SIGKILL)
#            and started again; "wmmenus": under openbox, the preset menu at the first click after
#            the start and after the audio settings dialog was closed with Escape.
# Writes <work dir>/facts.txt (key=value lines), settings<N>.xml after run N, out.wav and logs;
# every process it starts is ended on exit.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb_jack.sh"
scenario="$1"
program="$2"
wmclose="$3"
work="$4"
facts="$work/facts.txt"
# Each fact also goes to the log with the time it was taken, for a failure's message.
fact() { echo "$1=$2" >> "$facts"; echo "$(date +%T.%3N) $1=$2"; }
fail() { echo "FAIL: $*"; fact fail "$*"; exit 1; }
gt_private_session "$work"
: > "$facts"
unset XDG_CONFIG_HOME
export JACK_NO_START_SERVER=1
settings="$HOME/.config/Velmor/GlimmerhausenTessaryn.settings"

start_x() {
    gt_start_xvfb 1280x1024x24
    "$wmclose" --atoms || fail "wm_close --atoms"
}

main_window() { xdotool search --name '^Glimmerhausen Tessaryn$' 2> /dev/null | head -1; }
count_main_windows() { xdotool search --name '^Glimmerhausen Tessaryn$' 2> /dev/null | wc -l; }

# start_program <n>: starts run n and waits for its window; sets prog and win.
start_program() {
    "$program" > "program$1.log" 2>&1 &
    prog=$!
    pids+=("$prog")
    win=""
    for _ in $(seq 300); do
        win="$(main_window)"
        [ -n "$win" ] && break
        kill -0 "$prog" 2> /dev/null || fail "run $1: the program ended at start"
        sleep 0.1
    done
    [ -n "$win" ] || fail "run $1: no window"
    # The editor is in place once the window has its fixed size in its size hints.
    gt_poll 100 fixed_size_hints > /dev/null || fail "run $1: no size hints"
}
fixed_size_hints() { xprop -id "$win" WM_NORMAL_HINTS 2> /dev/null | grep 'minimum size: 650 by'; }

# Mean and largest grey level (0..255) of a screen area: mean_max <x> <y> <width> <height>.
mean_max() {
    local pgm
    pgm="$(mktemp)"
    xwd -root -silent | xwdtopnm 2> /dev/null | pamcut "$1" "$2" "$3" "$4" | ppmtopgm | pnmdepth 255 > "$pgm"
    echo "$(pamsumm -mean -brief "$pgm") $(pamsumm -max -brief "$pgm")"
    rm -f "$pgm"
}
no_menu() { xdotool search --onlyvisible --name '^menu$' > /dev/null 2>&1 || echo gone; }

# open_audio_settings [measure]: "Preference" at the menu bar's left, then its one item, with real
# clicks; sets dialog (empty when it never opened) and records dialogOpened. A busy machine can
# swallow a click, so the pair of clicks is tried up to three times. A menu item takes the click once
# the pointer is over it and it is lit; the menu then closes, and the dialog (which lists the devices)
# may take seconds to appear on a loaded machine: once the menu has closed, the dialog is waited for
# rather than clicked for again (a click on the menu bar goes nowhere while it is modal). "measure"
# records the menu's grey levels as it opens (popup) and with the item lit (popupLit). Each failed
# try is recorded (try<N>) to tell a swallowed click from a slow dialog.
audio_settings_window() { xdotool search --name '^Audio Settings$' 2> /dev/null | head -1; }
open_audio_settings() {
    # Under a window manager xdotool's geometry counts the frame twice: the window's own place then.
    if [ -n "$(wm_running)" ]; then
        read -r X Y <<< "$(absolute_position)"
    else
        eval "$(xdotool getwindowgeometry --shell "$win")"
    fi
    dialog=""
    local attempt before
    for attempt in 1 2 3; do
        dialog="$(audio_settings_window)"
        [ -n "$dialog" ] && break
        xdotool mousemove $((X + 30)) $((Y + 10)) click 1
        if ! menu="$(gt_poll 100 xdotool search --onlyvisible --name '^menu$')"; then
            fact "try$attempt" "no menu"
            continue
        fi
        eval "$(xdotool getwindowgeometry --shell --prefix M "$menu")"
        fact menuHeight "$MHEIGHT"
        if gt_wait_area_drawn "$MX" "$MY" "$MWIDTH" "$MHEIGHT"; then
            [ "${1:-}" = measure ] && fact popup "$(mean_max "$MX" "$MY" "$MWIDTH" "$MHEIGHT")"
            before="$(gt_area_sum "$MX" "$MY" "$MWIDTH" "$MHEIGHT")"
            xdotool mousemove $((MX + 30)) $((MY + MHEIGHT / 2))
            if gt_wait_area_change "$before" "$MX" "$MY" "$MWIDTH" "$MHEIGHT"; then
                [ "${1:-}" = measure ] && fact popupLit "$(mean_max "$MX" "$MY" "$MWIDTH" "$MHEIGHT")"
                xdotool click 1
                if gt_poll 100 no_menu > /dev/null; then
                    dialog="$(gt_poll 300 audio_settings_window)" && break
                    fact "try$attempt" "menu closed, no dialog in 30 s"
                else
                    fact "try$attempt" "the item's click was not taken"
                fi
            else
                fact "try$attempt" "the item never lit"
            fi
        else
            fact "try$attempt" "the menu was never drawn"
        fi
        xdotool key Escape mousemove 5 5 click 1 # close a menu left open before the next try
        gt_poll 100 no_menu > /dev/null
    done
    fact dialogOpened "$([ -n "$dialog" ] && echo 1 || echo 0)"
}

wait_ports() {
    for _ in $(seq 150); do
        jack_lsp 2> /dev/null | grep -q '^GlimmerhausenTessaryn:out_2$' && return 0
        sleep 0.1
    done
    return 1
}

# end_program <n> <how>: ends run n by the close button, SIGTERM or SIGINT; records its exit code.
end_program() {
    case "$2" in
        close) "$wmclose" "$win" || fail "run $1: wm_close" ;;
        term) kill -TERM "$prog" ;;
        int) kill -INT "$prog" ;;
        hup) kill -HUP "$prog" ;;
    esac
    await_exit "rc$1" || return
    cp "$settings" "settings$1.xml" 2> /dev/null
}

# await_exit <fact>: waits up to 20 s for prog to end and records its exit code as <fact>; when it
# does not end, records "still running", kills it and returns 1.
await_exit() {
    for _ in $(seq 200); do kill -0 "$prog" 2> /dev/null || break; sleep 0.1; done
    if kill -0 "$prog" 2> /dev/null; then
        fact "$1" "still running"
        kill -KILL "$prog"
        wait "$prog" 2> /dev/null
        return 1
    fi
    wait "$prog"
    fact "$1" "$?"
}

# The window's own area on the screen, as the X server has it (under a window manager the window is
# a child of the frame, and xdotool's geometry counts the frame twice): "x y".
absolute_position() {
    xwininfo -id "$win" 2> /dev/null | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        END { if (x != "") print x, y }'
}
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && echo yes; }

position() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    echo "$X $Y"
}

at_position() { [ "$(position)" = "$1 $2" ] && echo yes; }

# move_away_under_wm <x> <y> <from>: under a window manager the frame moves and the window is
# wherever the frame puts it; a request made before the window manager has taken the window in is
# lost, so it is repeated until the window stands elsewhere than <from>.
move_away_under_wm() {
    local from="$3" attempt
    moved() { p="$(absolute_position)" && [ "$p" != "$from" ] && echo "$p"; }
    for attempt in 1 2 3 4 5 6; do
        xdotool windowmove "$win" "$1" "$2"
        gt_poll 10 moved > /dev/null && return 0
    done
    fail "the window did not move"
}
# The restarted window stands where run 1 left it (the window manager places the frame once it has
# mapped the window).
at_position1() { [ "$(absolute_position)" = "$(grep '^position1=' "$facts" | cut -d= -f2)" ] && echo yes; }

# move_to <x> <y>: moves the window, waits until the X server has it there, then until the program
# has taken the move in. X hands a client its events in order, so once a click made after the move
# has opened the menu, the program has read the move; the menu, placed from the window position the
# program knows, opens under the menu bar where the window now is. The menu is then closed.
move_to() {
    xdotool windowmove "$win" "$1" "$2"
    gt_poll 50 at_position "$1" "$2" > /dev/null || fail "the window did not reach $1 $2"
    local attempt placed=0
    for attempt in 1 2 3; do
        xdotool mousemove $(($1 + 30)) $(($2 + 10)) click 1
        if menu="$(gt_poll 100 xdotool search --onlyvisible --name '^menu$')"; then
            eval "$(xdotool getwindowgeometry --shell --prefix M "$menu")"
            [ $((MX - $1)) -ge 0 ] && [ $((MX - $1)) -lt 60 ] && [ $((MY - $2)) -ge 0 ] && [ $((MY - $2)) -lt 40 ] &&
                placed=1
        fi
        xdotool key Escape mousemove 5 5 click 1
        gt_poll 100 no_menu > /dev/null || fail "the menu stayed open after the move to $1 $2"
        [ -n "${menu:-}" ] && break
    done
    [ "$placed" = 1 ] || fail "the program did not take in the move to $1 $2 (menu at ${MX:-?} ${MY:-?})"
}

# set_filter_state <text>: replaces the saved processor state in the settings file.
set_filter_state() {
    sed -i "s|<VALUE name=\"filterState\" val=\"[^\"]*\"/>|<VALUE name=\"filterState\" val=\"$1\"/>|" "$settings"
    grep -q "name=\"filterState\" val=\"$1\"" "$settings" || fail "could not set filterState"
}

record_tone() {
    gt_play_tone GlimmerhausenTessaryn:in_1 GlimmerhausenTessaryn:in_2
    timeout 20 jack_rec -f out.wav -d 2 -b 16 GlimmerhausenTessaryn:out_1 GlimmerhausenTessaryn:out_2 > rec.log 2>&1 ||
        fail "jack_rec"
}

start_x
case "$scenario" in
sessions)
    gt_start_jack 1024
    # Run 1: the first start. JACK is running, so the program opens it with two inputs and outputs.
    start_program 1
    wait_ports || fail "run 1: no JACK ports"
    jack_lsp > ports1.txt 2>&1
    xprop -id "$win" WM_NORMAL_HINTS > hints1.txt 2>&1
    fact icon "$(xprop -id "$win" -len 8 _NET_WM_ICON 2>&1 | head -1 | tr -d '\t')"
    record_tone
    open_audio_settings
    if [ -n "$dialog" ]; then
        "$wmclose" "$dialog"
        for _ in $(seq 50); do xdotool search --name '^Audio Settings$' > /dev/null 2>&1 || break; sleep 0.1; done
        fact dialogClosed "$(xdotool search --name '^Audio Settings$' > /dev/null 2>&1 && echo 0 || echo 1)"
        cp "$settings" "settings1dialog.xml" 2> /dev/null
    fi
    move_to 123 145
    fact position1 "$(position)"
    end_program 1 close

    # Run 2: a changed state of every program goes in; SIGTERM must save like the close button.
    [ -s state.txt ] || fail "no state.txt"
    set_filter_state "$(cat state.txt)"
    start_program 2
    wait_ports || fail "run 2: no JACK ports"
    fact position2start "$(position)"
    move_to 211 97
    end_program 2 term

    # Run 3: position restored; a second start leaves the first alone; SIGINT saves too.
    start_program 3
    wait_ports || fail "run 3: no JACK ports"
    fact position3start "$(position)"
    timeout 20 "$program" > program3b.log 2>&1
    fact rcSecond "$?"
    fact secondSaid "$(grep -c 'already running' program3b.log)"
    fact windowsAfterSecond "$(count_main_windows)"
    fact clientsAfterSecond "$(jack_lsp 2> /dev/null | grep -c '^GlimmerhausenTessaryn[^:]*:out_1$')"
    fact firstAlive "$(kill -0 "$prog" 2> /dev/null && echo 1 || echo 0)"
    end_program 3 int

    # Runs 4 and 5: a damaged saved state (garbage, then cut short) leaves the default programs; the
    # terminal closing (SIGHUP) saves too.
    set_filter_state "garbage-that-is-not-a-state"
    start_program 4
    end_program 4 hup
    [ -s state.txt ] && set_filter_state "$(head -c 2000 state.txt)"
    start_program 5
    end_program 5 term
    ;;
nodevice)
    # No JACK server (a name nobody runs) and no sound card: start, show the editor, quit cleanly.
    start_program 1
    fact windows "$(count_main_windows)"
    end_program 1 term
    start_program 2
    end_program 2 close
    ;;
look)
    start_program 1
    eval "$(xdotool getwindowgeometry --shell "$win")"
    fact menuBar "$(mean_max "$X" "$Y" 200 20)"
    open_audio_settings measure
    if [ -n "$dialog" ]; then
        # Where the menu was: the editor's dark top bar again within 2.5 s, not the menu's white item.
        cleared=0
        for tries in $(seq 25); do
            read -r mean _ <<< "$(mean_max "$MX" "$MY" "$MWIDTH" "$MHEIGHT")"
            [ "${mean%.*}" -lt 100 ] && { cleared=1; break; }
            sleep 0.1
        done
        fact menuAreaCleared "$cleared"
        fact menuAreaMean "$mean"
        eval "$(xdotool getwindowgeometry --shell --prefix D "$dialog")"
        fact dialog "$(mean_max "$DX" "$DY" "$DWIDTH" "$DHEIGHT")"
        # The labels' column (left of the device boxes): their text on the dialog's background.
        fact dialogLabels "$(mean_max "$((DX + 10))" "$((DY + 5))" "$((DWIDTH * 2 / 5))" 100)"
        xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > dialog.png 2> /dev/null
    fi
    end_program 1 term
    ;;
framed)
    openbox > openbox.log 2>&1 &
    pids+=($!)
    gt_poll 100 wm_running > /dev/null || fail "openbox did not start"
    start_program 1
    gt_poll 50 absolute_position > /dev/null || fail "run 1: no position"
    fact position1start "$(absolute_position)"
    move_away_under_wm 51 80 "$(absolute_position)"
    fact position1 "$(absolute_position)"
    end_program 1 close
    start_program 2
    gt_poll 50 at_position1 > /dev/null
    fact position2start "$(absolute_position)"
    end_program 2 term
    ;;
movekill)
    # Under openbox: the window moved, the settings file rewritten with the new place (waited for, up
    # to 20 s), the program killed with SIGKILL (no quit, no save at the end) and started again.
    openbox > openbox.log 2>&1 &
    pids+=($!)
    gt_poll 100 wm_running > /dev/null || fail "openbox did not start"
    start_program 1
    gt_poll 50 absolute_position > /dev/null || fail "run 1: no position"
    # The window manager's own placement may come in after the window appears: the start position is
    # taken once it stays put for a moment.
    steady() { a="$(absolute_position)" && sleep 0.3 && [ "$a" = "$(absolute_position)" ] && echo "$a"; }
    fact position1start "$(gt_poll 30 steady)"
    saved_position() { sed -n 's/.*name="mainWindowPos" val="\([0-9-]*\) \([0-9-]*\) .*/\1 \2/p' "$settings" 2> /dev/null; }
    fact savedBefore "$(saved_position)"
    move_away_under_wm 77 66 "$(grep '^position1start=' "$facts" | cut -d= -f2)"
    fact position1 "$(absolute_position)"
    # The settings file names the window's new place (its own area, as the program saves it).
    saved_new() { [ "$(saved_position)" = "$(grep '^position1=' "$facts" | cut -d= -f2)" ] && echo yes; }
    fact savedAfterMove "$(gt_poll 200 saved_new > /dev/null && saved_position || echo none)"
    cp "$settings" settings1.xml 2> /dev/null
    kill -KILL "$prog"
    wait "$prog" 2> /dev/null
    start_program 2
    gt_poll 50 at_position1 > /dev/null
    fact position2start "$(absolute_position)"
    end_program 2 term
    ;;
wmmenus)
    # Under openbox, after pauses as a player makes them (longer than the 3 s after which JUCE drops
    # an idle window's drawing buffer): the first click on the preset box after the start opens its
    # menu, which stays open (an entry lights under the pointer); then the audio settings dialog is
    # opened and closed with Escape, and the next click on the preset box opens the menu as promptly.
    openbox > openbox.log 2>&1 &
    pids+=($!)
    gt_poll 100 wm_running > /dev/null || fail "openbox did not start"
    start_program 1
    read -r wx wy <<< "$(gt_poll 50 absolute_position)" || fail "no position"
    ey=$((wy + $(xprop -id "$win" WM_NORMAL_HINTS | sed -n 's/.*minimum size: 650 by \([0-9]*\).*/\1/p') - 650))
    gt_wait_area_drawn $((wx + 180)) $((ey + 40)) 170 60 || fail "the editor was not drawn"
    # preset_menu <tag>: one click on the preset box; records menu_<tag> (1 when a menu showed within
    # 5 s) and alive_<tag> (1 when its first entry then lit under the pointer, so it stayed open),
    # keeps a screenshot <tag>.png, then closes the menu.
    preset_menu() {
        local m lit=0 shown=0 before
        xdotool mousemove --sync $((wx + 241)) $((ey + 15)) click 1
        if m="$(gt_poll 50 xdotool search --onlyvisible --name '^menu$')"; then
            shown=1
            eval "$(xwininfo -id "$m" 2> /dev/null | awk '/Absolute upper-left X/ { print "MX=" $4 } /Absolute upper-left Y/ { print "MY=" $4 }
                /Width/ { print "MW=" $2 } /Height/ { print "MH=" $2 }')"
            if gt_wait_area_drawn "$MX" "$MY" "$MW" "$MH"; then
                before="$(gt_area_sum "$MX" "$MY" "$MW" "$MH")"
                xdotool mousemove --sync $((MX + 40)) $((MY + 12))
                gt_wait_area_change "$before" "$MX" "$MY" "$MW" "$MH" &&
                    xdotool search --onlyvisible --name '^menu$' > /dev/null 2>&1 && lit=1
            fi
        fi
        xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > "$1.png" 2> /dev/null
        fact "menu_$1" "$shown"
        fact "alive_$1" "$lit"
        xdotool key Escape
        gt_poll 100 no_menu > /dev/null || { xdotool key Escape; gt_poll 50 no_menu > /dev/null; }
    }
    sleep 4 # the player's pause before the first click
    preset_menu first
    open_audio_settings
    if [ -n "$dialog" ]; then
        xdotool windowfocus --sync "$dialog" key Escape
        gone() { [ -z "$(audio_settings_window)" ] && echo yes; }
        fact dialogEscaped "$(gt_poll 100 gone > /dev/null && echo 1 || echo 0)"
        sleep 4 # a pause again before the next click
        preset_menu afterDialog
    fi
    end_program 1 term
    ;;
menupick | menupick_wm)
    if [ "$scenario" = menupick_wm ]; then
        openbox > openbox.log 2>&1 &
        pids+=($!)
        gt_poll 100 wm_running > /dev/null || fail "openbox did not start"
    fi
    start_program 1
    read -r wx wy <<< "$(gt_poll 50 absolute_position)" || fail "no position"
    ey=$((wy + $(xprop -id "$win" WM_NORMAL_HINTS | sed -n 's/.*minimum size: 650 by \([0-9]*\).*/\1/p') - 650))
    # The amplifier face's top under the preset menu's drop-down: the same picture for every preset.
    area=($((wx + 180)) $((ey + 40)) 170 60)
    gt_wait_area_drawn "${area[@]}" || fail "the editor was not drawn"
    xwd -root -silent | xwdtopnm 2> /dev/null | pamcut "${area[@]}" > before.pnm
    menu_count() { xdotool search --onlyvisible --name '^menu$' 2> /dev/null | wc -l; }
    two_menus() { [ "$(menu_count)" -ge 2 ] && echo yes; }
    picked=0
    for attempt in 1 2 3; do
        xdotool mousemove --sync $((wx + 241)) $((ey + 15)) click 1
        top="$(gt_poll 100 xdotool search --onlyvisible --name '^menu$')" || continue
        eval "$(xwininfo -id "$top" | awk '/Absolute upper-left X/ { print "MX=" $4 } /Absolute upper-left Y/ { print "MY=" $4 }
            /Width/ { print "MW=" $2 } /Height/ { print "MH=" $2 }')"
        gt_wait_area_drawn "$MX" "$MY" "$MW" "$MH" || continue
        # The first entry is a folder: resting on it opens its sub-menu at the right.
        xdotool mousemove --sync $((MX + 40)) $((MY + 12))
        if gt_poll 30 two_menus > /dev/null; then
            xwd -root -silent | xwdtopnm 2> /dev/null | pamcut "${area[@]}" > open.pnm
            sub="$(xdotool search --onlyvisible --name '^menu$' | grep -v "^$top\$" | head -1)"
            eval "$(xwininfo -id "$sub" | awk '/Absolute upper-left X/ { print "SX=" $4 } /Absolute upper-left Y/ { print "SY=" $4 }
                /Width/ { print "SW=" $2 } /Height/ { print "SH=" $2 }')"
            gt_wait_area_drawn "$SX" "$SY" "$SW" "$SH" || continue
            # Along the first entry into the sub-menu, then down to its second entry; it takes the
            # click once it is lit.
            xdotool mousemove --sync $((SX + 20)) $((MY + 12))
            before_lit="$(gt_area_sum "$SX" "$SY" "$SW" "$SH")"
            xdotool mousemove --sync $((SX + 40)) $((SY + 32))
            if gt_wait_area_change "$before_lit" "$SX" "$SY" "$SW" "$SH"; then
                xdotool click 1
                no_menu_left() { [ "$(menu_count)" = 0 ] && echo yes; }
                gt_poll 100 no_menu_left > /dev/null && picked=1 && break
            fi
        fi
        xdotool key Escape key Escape
        gt_poll 100 no_menu > /dev/null
    done
    fact picked "$picked"
    # Up to 2 s for the editor to show again where the menu lay: the largest difference from the
    # picture before the menu opened, per colour channel (0..255), and the menu's own difference.
    difference() { pamarith -difference "$1" "$2" | pnmdepth 255 | pamsumm -max -brief; }
    [ -s open.pnm ] && fact openDifference "$(difference before.pnm open.pnm)"
    restored=0
    for _ in $(seq 20); do
        xwd -root -silent | xwdtopnm 2> /dev/null | pamcut "${area[@]}" > after.pnm
        d="$(difference before.pnm after.pnm)"
        [ "$d" -le 8 ] && { restored=1; break; }
        sleep 0.1
    done
    fact menuAreaRestored "$restored"
    fact menuAreaDifference "$d"
    xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > picked.png 2> /dev/null
    end_program 1 term
    ;;
hostile)
    # Each case: the file goes in as the settings file; the program must show its window (a start
    # blocked in reading it, or one that crashed, shows none), then quit on SIGTERM.
    for path in cases/*; do
        c="$(basename "$path")"
        rm -rf "$settings" "$settings.damaged"
        mkdir -p "$(dirname "$settings")"
        case "$c" in
            fifo) mkfifo "$settings" ;;
            zeros4g) truncate -s 4G "$settings" ;;
            *) cp "$path" "$settings" ;;
        esac
        "$program" > "program_$c.log" 2>&1 &
        prog=$!
        pids+=("$prog")
        win="$(gt_poll 300 main_window)"
        fact "window_$c" "$([ -n "$win" ] && echo 1 || echo 0)"
        kill -TERM "$prog" 2> /dev/null
        await_exit "rc_$c"
        fact "damaged_$c" "$([ -e "$settings.damaged" ] || [ -L "$settings.damaged" ] && echo 1 || echo 0)"
        fact "said_$c" "$(grep -c 'was not read' "program_$c.log")"
        fact "regular_$c" "$([ -f "$settings" ] && [ ! -L "$settings" ] && echo 1 || echo 0)"
        [ -f "$settings" ] && [ "$(stat -c %s "$settings")" -lt 10000000 ] && cp "$settings" "after_$c.xml"
        rm -rf "$settings.damaged"
    done
    ;;
oddhome)
    # Homes whose names are not UTF-8 (Latin-1 "e acute"; the bytes ff fe): the program must show its
    # window, stay up while its editor's timer checks the preset against the file (such a home crashed
    # it within a second), then quit on SIGTERM.
    # Then names JUCE's text cannot hold (lone continuation bytes: JUCE's own home folder overran the
    # heap at every start), one inside a longer path (the presets and the editor's settings went to
    # <base>/\x80/h), and a home of 4030 bytes, where no temporary file of a save fits PATH_MAX. The
    # program's own settings file and lock are kept under such a home as bytes; nothing is written
    # outside it; when the editor can keep nothing there it says so.
    long="$work/long"
    while [ "${#long}" -lt 4020 ]; do long="$long/$(printf 'd%.0s' $(seq 200))"; done
    long="${long:0:4030}"
    for tag in latin1 fffe cont2 cont3 inside long; do
        base="$work/base_$tag"
        case "$tag" in
            latin1) odd="$work/home-$(printf 'caf\xe9')" ;;
            fffe) odd="$work/home-$(printf '\xff\xfe')" ;;
            cont2) odd="$base/$(printf '\x80\xbf')" ;;
            cont3) odd="$base/$(printf 'ab\x80\x80cd')" ;;
            inside) odd="$base/$(printf '\x80')/home" ;;
            long) odd="$long" base="$work/long" ;;
        esac
        mkdir -p "$odd"
        HOME="$odd" "$program" > "program_$tag.log" 2>&1 &
        prog=$!
        pids+=("$prog")
        win="$(gt_poll 300 main_window)"
        fact "window_$tag" "$([ -n "$win" ] && echo 1 || echo 0)"
        alive=1
        for _ in $(seq 40); do
            kill -0 "$prog" 2> /dev/null || { alive=0; break; }
            sleep 0.1
        done
        fact "alive_$tag" "$alive"
        fact "lock_$tag" "$([ -f "$odd/.config/Velmor/GlimmerhausenTessaryn.lock" ] && echo 1 || echo 0)"
        kill -TERM "$prog" 2> /dev/null
        await_exit "rc_$tag"
        fact "settings_$tag" "$([ -f "$odd/.config/Velmor/GlimmerhausenTessaryn.settings" ] && echo 1 || echo 0)"
        # Everything written lies under the home (the home and the folders above it made here aside).
        fact "outside_$tag" "$(find "$base" -mindepth 1 \( -path "$odd" -o -path "$odd/*" \) -prune -o -print 2> /dev/null |
            while IFS= read -r f; do case "$odd" in "$f"/*) ;; *) echo "$f" ;; esac; done | wc -l)"
        fact "said_$tag" "$(grep -c 'GlimmerhausenTessaryn: The documents folder' "program_$tag.log")"
    done
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac
echo "finished"
fact finished 1
