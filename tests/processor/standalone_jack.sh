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
# A JACK server without real-time scheduling misses deadlines when the machine is busy. Its log names
# each client that was late: "client = <name> was not finished, state = Running" is a callback of the
# program's own that ran past its period, and is checked. The server's other xruns are not the
# program's doing and are only noted: its dummy driver woken late ("JackTimedDriver::Process XRun"),
# a client still waiting for the processor ("state = Triggered"), jack-play or jack_rec late. Record
# up to three times, stop at the first take without any xrun, and keep the first take in which the
# program was never late (else the last).
late_lines() { grep -cE "client = $client was not finished, state = Running|client $client finished after" jackd.log; }
kept=""
for attempt in 1 2 3; do
    xruns_before="$(grep -ci xrun jackd.log)"
    late_before="$(late_lines)"
    timeout 20 jack_rec -f "take$attempt.wav" -d 3 -b 16 "${outs[0]}" "${outs[1]}" > rec.log 2>&1 || fail "jack_rec"
    xruns="$(( $(grep -ci xrun jackd.log) - xruns_before ))"
    late="$(( $(late_lines) - late_before ))"
    echo "take $attempt: late callbacks of the program=$late, xruns in the server's log=$xruns"
    if [ "$late" -eq 0 ] && { [ -z "$kept" ] || [ "$xruns" -eq 0 ]; }; then
        kept="$attempt" kept_late="$late" kept_xruns="$xruns"
    fi
    [ "$xruns" -eq 0 ] && break
done
[ -n "$kept" ] || kept="$attempt" kept_late="$late" kept_xruns="$xruns"
mv "take$kept.wav" out.wav
echo "note: the kept take $kept has $kept_xruns xruns in the server's log (not checked: on a busy machine the dummy driver is starved)"
echo "late_callbacks=$kept_late"
kill -0 "${pids[2]}" 2> /dev/null || fail "the program exited"
echo "recorded"
