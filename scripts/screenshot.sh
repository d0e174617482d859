#!/usr/bin/env bash
# Renews the README's picture of the editor: starts the built standalone program on a private virtual
# X server (no audio device needed), waits for its first paint and writes the editor's 650 x 650
# pixels to docs/editor.png.
# Usage: scripts/screenshot.sh [program] [output.png]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$here/build/release/processor/GlimmerhausenTessaryn_artefacts/Release/Standalone/GlimmerhausenTessaryn}"
out="${2:-$here/docs/editor.png}"
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    # Up to 3 s for them to go, then the rest are killed.
    for _ in $(seq 30); do
        alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2> /dev/null && alive=1; done
        [ "$alive" = 0 ] && break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -9 "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# A fresh home: default settings, and the factory presets built next to the program in the preset
# folder, as a newcomer has them after the first start.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export JACK_NO_START_SERVER=1
mkdir -p "$XDG_CONFIG_HOME" "$HOME/Documents/Velmor/Presets"
factory="$(cd "$(dirname "$program")/../../../.." && pwd)/factory_presets"
[ -d "$factory" ] && cp -r "$factory" "$HOME/Documents/Velmor/Presets/GlimmerhausenTessaryn"

source "$here/tests/support/private_xvfb.sh"
gt_xvfb_start 1024x900x24 "$work/xvfb.log" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
pids+=("$GT_XVFB_PID")

"$program" > "$work/program.log" 2>&1 &
pids+=($!)
# The window once it is mapped, and holds the editor at its fixed size (the size hints say so).
wid="$(timeout 15 xdotool search --sync --onlyvisible --name '^Glimmerhausen Tessaryn$' 2> /dev/null | head -1)" || true
[ -n "$wid" ] || { echo "no program window"; cat "$work/program.log"; exit 1; }
for _ in $(seq 100); do
    xprop -id "$wid" WM_NORMAL_HINTS 2> /dev/null | grep -q 'minimum size: 650 by' && break
    sleep 0.1
done
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The editor fills the bottom 650 rows of the window; the picture is taken once it is painted (more
# than one colour, the same on two looks in a row).
top=$((Y + HEIGHT - 650))
gt_wait_area_drawn "$X" "$top" 650 650 || { echo "the editor was never painted"; cat "$work/program.log"; exit 1; }
mkdir -p "$(dirname "$out")"
xwd -root -silent | xwdtopnm 2> /dev/null | pamcut -left "$X" -top "$top" -width 650 -height 650 \
    | pnmtopng -compression 9 > "$out"
echo "wrote $out"
