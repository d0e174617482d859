#!/usr/bin/env bash
# Runs the standalone program headless for standalone_host_test.cpp: a private JACK server on its
# dummy backend, a private X server (Xvfb), the program set to JACK by its settings file, a sine
# played into its inputs with jack-play and its outputs recorded with jack_rec.
# Usage: standalone_jack.sh <program> <work dir>. Writes <work dir>/out.wav and *.log; every
# process it starts is ended on exit.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb_jack.sh"
program="$1"
fail() { echo "FAIL: $*"; exit 1; }
gt_private_session "$2"
mkdir -p "$HOME/.config/Velmor"

cat > "$HOME/.config/Velmor/GlimmerhausenTessaryn.settings" << 'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioDeviceState">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="1024"/>
  </VALUE>
</PROPERTIES>
XML

gt_start_jack 1024
gt_start_xvfb 1024x768x24

"$program" > standalone.log 2>&1 &
pids+=($!)
program_client() { jack_lsp 2> /dev/null | grep -v '^system:' | grep -E ':(in|out)_?1$' | head -1 | cut -d: -f1; }
client="$(gt_poll 200 program_client)" || fail "the program did not open JACK ports"
jack_lsp -c > ports.txt 2>&1
echo "client=$client"

ins=($(jack_lsp 2> /dev/null | grep "^$client:in"))
outs=($(jack_lsp 2> /dev/null | grep "^$client:out"))
[ ${#ins[@]} -ge 2 ] && [ ${#outs[@]} -ge 2 ] || fail "ports: ${ins[*]} / ${outs[*]}"
gt_play_tone "${ins[0]}" "${ins[1]}"
# A JACK server without real-time scheduling misses deadlines when the machine is busy: record up to
# three times and keep the first take without an xrun.
for attempt in 1 2 3; do
    xruns_before="$(grep -ci xrun jackd.log)"
    timeout 20 jack_rec -f out.wav -d 3 -b 16 "${outs[0]}" "${outs[1]}" > rec.log 2>&1 || fail "jack_rec"
    xruns="$(( $(grep -ci xrun jackd.log) - xruns_before ))"
    echo "take $attempt: xruns=$xruns"
    [ "$xruns" -eq 0 ] && break
done
echo "xruns=$xruns"
kill -0 "${pids[2]}" 2> /dev/null || fail "the program exited"
echo "recorded"
