#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) in <build dir> and runs each for
# <seconds> from a seed corpus that sox makes here; any crash, leak or sanitizer report fails.
# The processor's document target needs the processor itself, so the main project is built a second
# time with clang in fuzzer mode (<build dir>/processor).
# The standalone program's settings-file target is built there too. Each run prints its seed first:
# GT_FUZZ_SEED=<seed> repeats a run's choices (it is random otherwise).
# Usage: tests/fuzz/run.sh <build dir> <seconds>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"
seconds="$2"

# run_target <name> <executable> <corpus> <libFuzzer options...>: one bounded run, its seed printed
# first; fails the script on a crash, leak or sanitizer report. run_seconds, when set, bounds the run
# instead of <seconds>; run_timeout, when set, is the longest one input may take (libFuzzer's -timeout,
# 10 s otherwise). Runs are single-threaded, so up to GT_JOBS (or the cores' count) run side by
# side; each run's seed, log end and result are printed in order once all have ended.
parallel="${GT_JOBS:-$(nproc)}"
runs=()
run_target() {
    local name="$1" exe="$2" corpus="$3" seed time="${run_seconds:-$seconds}" timeout="${run_timeout:-10}"
    shift 3
    seed="${GT_FUZZ_SEED:-$(( (RANDOM << 15 | RANDOM) + 1 ))}"
    echo "== $name: seed $seed (GT_FUZZ_SEED=$seed repeats this run), $time s" > "$build/$name.head"
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    mkdir -p "$work/$name"
    (
        set +e
        TMPDIR="$work/$name" "$exe" -seed="$seed" -max_total_time="$time" -timeout="$timeout" -print_final_stats=1 \
            -artifact_prefix="$build/$name-" "$@" "$corpus" > "$build/$name.log" 2>&1
        echo $? > "$build/$name.status"
    ) &
    runs+=("$name")
}
# Waits for every run, prints each one's seed and log end, and fails on the first that failed.
finish_runs() {
    wait
    local name status failed=0
    for name in "${runs[@]}"; do
        cat "$build/$name.head"
        tail -n 40 "$build/$name.log"
        status="$(cat "$build/$name.status")"
        [ "$status" -eq 0 ] || { echo "== $name failed (its seed is above)"; failed="$status"; }
    done
    [ "$failed" -eq 0 ] || exit "$failed"
}

mkdir -p "$(dirname "$build")"
CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja > "$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$parallel"

# The processor built with every library instrumented, for the patch-document, settings-file and
# framing targets: built before any run starts, so the runs do not slow the build, and at -O1 as
# libFuzzer's own guide builds (JUCE's user-interface module alone took 4 minutes at -O2).
CC=clang CXX=clang++ cmake -S "$root" -B "$build/processor" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DGT_SANITIZER=fuzzer -DGT_BUILD_PLUGIN=OFF -DGT_BUILD_BENCH=OFF -DGT_BUILD_TESTS=OFF -DGT_BUILD_EDITOR=OFF \
    > "$build/processor.configure.log" 2>&1 || { cat "$build/processor.configure.log"; exit 1; }
cmake --build "$build/processor" -j "$parallel" --target patch_document_fuzz settings_file_fuzz host_state_framing_fuzz
# The WAV and settings targets write each input to a file: keep that in memory when /dev/shm is there.
work="$(mktemp -d /dev/shm/gt_fuzz.XXXXXX 2>/dev/null || mktemp -d "$build/work.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Seed corpus: each encoding the reader knows, mono and stereo, plus a file it must refuse.
corpus="$build/corpus/wave_file_reader"
rm -rf "$corpus"
mkdir -p "$corpus"
sox -D -n -r 48000 -c 1 -b 16 -t wavpcm "$corpus/i16_mono.wav" synth 64s sine 1000
sox -D -n -r 44100 -c 2 -b 16 -t wavpcm "$corpus/i16_stereo.wav" synth 64s sine 500 sine 700
sox -D -n -r 96000 -c 1 -b 24 -t wavpcm "$corpus/i24_mono.wav" synth 48s sine 300
sox -D -n -r 48000 -c 2 -b 32 -t wavpcm "$corpus/i32_stereo.wav" synth 32s sine 200
sox -D -n -r 48000 -c 1 -e floating-point -b 32 -t wav "$corpus/f32_mono.wav" synth 32s sine 100
sox -D -n -r 44100 -c 2 -e floating-point -b 32 -t wav "$corpus/f32_stereo.wav" synth 32s sine 100 sine 50
sox -D -n -r 48000 -c 2 -b 24 -t wav "$corpus/extensible.wav" synth 16s sine 440
sox -D -n -r 8000 -c 1 -b 8 -t wavpcm "$corpus/u8.wav" synth 16s sine 440
run_target wave_file_reader_fuzz "$build/wave_file_reader_fuzz" "$corpus" -rss_limit_mb=2048


# Patch documents.
# Seeds: the first byte picks the road (0 host state, 1 current program, 2 raw block, 3 preset).
corpus="$build/corpus/patch_document"
rm -rf "$corpus"
mkdir -p "$corpus"
{ printf '\003'; cat "$root/tests/processor/data/default_preset.vtsp"; } > "$corpus/preset"
body="$(sed -n '/<Value/,/<Text/p' "$root/tests/processor/data/default_preset.vtsp")"
state='<velmorPatch version="1.0"><Properties deviceProductID="x" deviceVersion="1.1.0" presetVersion="1.0" activePreset="1">'
state+="<Preset preset=\"0\" activeChannel=\"0\"><Channel channel=\"0\" presetPath=\"a.vtsp\">$body</Channel></Preset>"
state+="<Preset preset=\"1\" activeChannel=\"1\"><Channel channel=\"0\" presetPath=\"b.vtsp\">$body</Channel>"
state+="<Channel channel=\"1\" presetPath=\"Sub/c.vtsp\">$body</Channel></Preset></Properties>"
state+='<StaticParameterProperties><Value property="inputChannel" type="boolean">false</Value></StaticParameterProperties></velmorPatch>'
{ printf '\000'; printf '%s' "$state"; } > "$corpus/state"
{ printf '\001'; printf '%s' "$state"; } > "$corpus/current_program"
# Large seeds, so inputs of the sizes that hurt the readers are in reach: 60 000 nested elements,
# 200 kB of comments, nesting just inside and just past the limit, a preset padded to the 4 MiB cap.
repeat() { awk -v s="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; ++i) printf "%s", s }'; }
{ printf '\003'; repeat '<a>' 60000; repeat '</a>' 60000; } > "$corpus/deep_nesting"
{ printf '\000<velmorPatch version="1.0">'; repeat '<!---->' 30000; printf '</velmorPatch>'; } > "$corpus/comments"
{ printf '\003'; repeat '<a x="/>">' 33; repeat '</a>' 33; } > "$corpus/nesting_33"
{ printf '\003'; repeat '<a>' 32; repeat '</a>' 32; } > "$corpus/nesting_32"
{ printf '\003'; cat "$root/tests/processor/data/default_preset.vtsp"; repeat ' ' 4000000; } > "$corpus/preset_at_cap"
# A character reference cut short at the very end (JUCE's parser read past the text), and a state
# of more distinct names than the readers allow.
printf '\003<velmorPatch>&#x' > "$corpus/unfinished_reference"
{ printf '\000<velmorPatch>'; awk 'BEGIN { for (i = 0; i < 300; ++i) printf "<n%d/>", i }'; printf '</velmorPatch>'; } \
    > "$corpus/distinct_names"
max_len=$(( (1 << 22) + 1 )) # the mode byte and a document of the readers' size cap
run_target patch_document_fuzz "$build/processor/tests/fuzz/processor/patch_document_fuzz" "$corpus" \
    -rss_limit_mb=4096 -max_len="$max_len" -dict="$root/tests/fuzz/processor/patch_document.dict"

# The standalone program's settings file. Seeds: a file as the program writes it (a device setup as
# an element, a saved state as text), JUCE's binary and compressed forms, deep nesting in the file and
# inside a value's escaped text, a cut-short file, one with a byte-order mark, the files that faults
# were found with (tests/standalone/data), and one padded to the cap.
corpus="$build/corpus/settings_file"
rm -rf "$corpus"
mkdir -p "$corpus"
settings_head='<?xml version="1.0" encoding="UTF-8"?>'$'\n''<PROPERTIES>'
device='<VALUE name="audioDeviceState"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="256"/></VALUE>'
{ printf '%s\n  %s\n  <VALUE name="filterState" val="12.AAAAAAAAAAAAAAAA"/>\n  <VALUE name="mainWindowPos" val="123 145 650 672"/>\n</PROPERTIES>\n' \
    "$settings_head" "$device"; } > "$corpus/plain"
head -c 120 "$corpus/plain" > "$corpus/cut_short"
{ printf 'PROP\001\000\000\000mainWindowPos\0001 2 650 672\000'; } > "$corpus/binary"
{ printf 'CPRP'; printf '\001\000\000\000filterState\000%s\000' "$(repeat A 100000)" | gzip -9; } > "$corpus/compressed"
{ printf '%s<VALUE name="audioDeviceState">' "$settings_head"; repeat '<a>' 40; repeat '</a>' 40; printf '</VALUE></PROPERTIES>'; } > "$corpus/deep"
{ printf '%s<VALUE name="audioDeviceState" val="' "$settings_head"; repeat '&lt;a&gt;' 40; repeat '&lt;/a&gt;' 40; printf '"/></PROPERTIES>'; } > "$corpus/escaped_deep"
{ printf '\357\273\277'; cat "$corpus/plain"; } > "$corpus/byte_order_mark"
cp "$root"/tests/standalone/data/*.settings "$corpus/"
printf '%s\n' '"PROPERTIES"' '"VALUE"' '"name=\"audioDeviceState\""' '"name=\"filterState\""' '" val=\""' \
    '"&lt;"' '"&gt;"' '"&amp;"' '"&#x"' '"\xEF\xBB\xBF"' '"\xF4\x8F\xBF\xBF"' '"CPRP"' '"PROP"' '"<DEVICESETUP"' '"/>"' '"</VALUE>"' > "$build/settings_file.dict"
# No slow growth of the input length (libFuzzer's default grew inputs to about 2 kB in 10 minutes):
# mutations reach any length up to the cap from the first run (about 20 kB in 60 s, at 4 000 runs a
# second from these seeds). An input at the cap takes one read, one save (one write and one read back)
# and one read again here: 22.4 to 23.3 s in this build on a core of a machine at a load of 25 (a file
# of 1.2 MB 3.4 to 5.0 s). The time limit of both runs rests on that figure, five times over, so a busy
# machine never fails the run without a fault.
settings_timeout=120
run_timeout="$settings_timeout" run_target settings_file_fuzz "$build/processor/tests/fuzz/standalone/settings_file_fuzz" "$corpus" \
    -rss_limit_mb=4096 -max_len="$max_len" -len_control=0 -dict="$build/settings_file.dict"
# Then a quarter of that time (at least 10 s) from files at the cap's neighbourhood: a full saved state
# (about 1.2 MB here) and one padded to just under the cap. Each run of such a file takes seconds,
# so they have a run of their own rather than crowding out the small files above.
large="$build/corpus/settings_file_large"
rm -rf "$large"
mkdir -p "$large"
{ printf '%s<VALUE name="filterState" val="' "$settings_head"; repeat QUJD 300000; printf '"/></PROPERTIES>'; } > "$large/full_state"
{ printf '%s<VALUE name="filterState" val="' "$settings_head"; repeat A 4190000; printf '"/></PROPERTIES>'; } > "$large/at_cap"
run_seconds=$(( seconds / 4 > 10 ? seconds / 4 : 10 )) run_timeout="$settings_timeout" run_target settings_file_fuzz_large \
    "$build/processor/tests/fuzz/standalone/settings_file_fuzz" "$large" \
    -rss_limit_mb=4096 -max_len="$max_len" -len_control=0 -dict="$build/settings_file.dict"

# The check ahead of JUCE's VST3 wrapper, then the wrapper's reading steps over what it accepts.
# Seeds: the processor's block alone and with JUCE's trailer, that in the older format's "VstW" header
# and "CcnK" bank, a bank alone, a whole ".vstpreset" file holding it, and a trailer cut short.
corpus="$build/corpus/host_state_framing"
rm -rf "$corpus"
mkdir -p "$corpus"
bytes() { local v; for v in "$@"; do printf "\\$(printf '%03o' "$v")"; done; }
be32() { bytes $(( $1 >> 24 & 255 )) $(( $1 >> 16 & 255 )) $(( $1 >> 8 & 255 )) $(( $1 & 255 )); }
le32() { bytes $(( $1 & 255 )) $(( $1 >> 8 & 255 )) $(( $1 >> 16 & 255 )) $(( $1 >> 24 & 255 )); }
le64() { le32 "$1"; le32 0; }
block="$(printf '%s' "$state" | wc -c)"
processor_block() { bytes 0x56 0x43 0x32 0x21; le32 $(( block + 1 )); printf '%s' "$state"; bytes 0; }
# JUCE's private data: a ValueTree "JUCEPrivateData" with one property, Bypass = false.
private_data() { printf 'JUCEPrivateData'; bytes 0 1 1; printf 'Bypass'; bytes 0 1 1 3 0; }
private_bytes="$(private_data | wc -c)"
trailed() { processor_block; le64 0; private_data; le64 "$private_bytes"; printf 'JUCEPrivateData'; }
trailed_bytes="$(trailed | wc -c)"
bank() { # "CcnK", its size, "FBCh", version 2, the plug-in code, 136 bytes to the chunk size, the chunk
    printf 'CcnK'; be32 $(( trailed_bytes + 152 )); printf 'FBCh'; be32 2; printf 'VLTs'
    head -c 136 /dev/zero; be32 "$trailed_bytes"; trailed
}
vstw() { printf 'VstW'; be32 8; be32 1; be32 0; bank; }
vstw_bytes="$(vstw | wc -c)"
preset_file() { # header (48 bytes, the list at byte 48 + the chunk), the VstW chunk, the list
    printf 'VST3'; le32 1; printf '%-32s' 'class id'; le64 $(( 48 + vstw_bytes )); vstw
    printf 'List'; le32 1; printf 'Comp'; le64 48; le64 "$vstw_bytes"
}
processor_block > "$corpus/plain"
trailed > "$corpus/trailer"
bank > "$corpus/bank"
vstw > "$corpus/vstw"
preset_file > "$corpus/vstpreset"
trailed | head -c $(( trailed_bytes - 3 )) > "$corpus/trailer_cut_short"
# Found by fuzzing: private data naming one property twice, each an empty binary value (JUCE then
# compares two empty blocks by memcmp on null pointers); the check refuses it.
empty_blobs() { printf 'JUCEPrivateData'; bytes 0 1 2; printf 'Bypass'; bytes 0 1 1 8; printf 'Bypass'; bytes 0 1 1 8 0; }
{ processor_block; le64 0; empty_blobs; le64 "$(empty_blobs | wc -c)"; printf 'JUCEPrivateData'; } > "$corpus/empty_binary_twice"
printf '%s\n' '"VstW"' '"CcnK"' '"FBCh"' '"VLTs"' '"VST3"' '"List"' '"Comp"' '"JUCEPrivateData"' '"Bypass"' \
    '"\x00\x00\x00\x00\x00\x00\x00\x00"' '"\xff\xff\xff\x7f"' > "$build/host_state_framing.dict"
run_target host_state_framing_fuzz "$build/processor/tests/fuzz/processor/host_state_framing_fuzz" "$corpus" \
    -rss_limit_mb=2048 -max_len=65536 -dict="$build/host_state_framing.dict"
finish_runs
