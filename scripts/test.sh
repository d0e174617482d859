#!/usr/bin/env bash
# Builds every configuration and runs every test: Release (the host tests), ASan+UBSan
# (the unit tests), ThreadSanitizer (tests labelled tsan), then the fuzz targets for a bounded time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
jobs="${GT_JOBS:-$(nproc)}" # GT_JOBS: fewer parallel jobs on a shared machine

configure() { # dir, extra cmake args...
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}
mkdir -p build
# Every ctest run starts a private virtual X server of its own for the tests (a fixture in
# tests/CMakeLists.txt), so no display is needed here and none of the caller's is used.
summary=build/test-summary.log
: > "$summary"
run_ctest() { # ctest arguments...; keeps each run's counts (out of, failed, skipped) for the totals
    ctest "$@" | tee build/ctest-last.log
    local closing out_of failed skipped
    closing=$(grep -E 'tests passed, [0-9]+ tests failed out of' build/ctest-last.log || true)
    [ -n "$closing" ] || return 0
    out_of=$(awk '{ print $NF }' <<< "$closing")
    failed=$(awk '{ print $(NF-5) }' <<< "$closing")
    # ctest counts a skipped test (GTEST_SKIP) among the passed ones; the totals do not.
    skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .*\((Skipped|Disabled)\)$' build/ctest-last.log || true)
    echo "$out_of $failed $skipped" >> "$summary"
}

# Each test program compiles its files in batches of four (a unity build): under AddressSanitizer
# on two cores the test files took 1361 job-seconds to compile one by one and 754 in batches.
unity=-DGT_UNITY_TESTS=4

echo "== Format (.clang-format)"
bash scripts/format-check.sh

echo "== Release"
# Only the tests that drive the built plug-in and program from outside are built and run here: every
# unit test runs in the AddressSanitizer build below, with JUCE's assertions on, and compiling them
# for Release as well took half of the Release build's time. In a build/release configured with
# -DGT_BUILD_UNIT_TESTS=ON, `ctest` runs every test.
configure build/release -DCMAKE_BUILD_TYPE=Release -DGT_BUILD_UNIT_TESTS=OFF "$unity"
cmake --build build/release -j "$jobs"
run_ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 600

echo "== ASan + UBSan"
# A Debug configuration (JUCE then defines DEBUG rather than NDEBUG), so JUCE's assertions and the
# project's own run here (a failed one fails its test), compiled with -O1 (the tests keep their pace:
# 171 s against 178 s at -O2 on two cores, while the build takes 14.7 minutes instead of 22.8), and
# with line tables only (-g1: enough for the sanitizers' stack traces, much less to link).
# The editor's pictures come from the Release build (drawing them with an instrumented renderer
# would only cost time; the pictures are the same).
configure build/asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" \
    -DGT_SANITIZER=address -DGT_BUILD_PLUGIN=OFF -DGT_BUILD_BENCH=OFF "$unity" \
    -DGT_PREBUILT_PICTURES_DIR="$here/build/release/pictures"
cmake --build build/asan -j "$jobs"
run_ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -LE host

echo "== ThreadSanitizer"
# Only the tests labelled tsan are built here, as only they run.
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DGT_SANITIZER=thread -DGT_BUILD_PLUGIN=OFF \
    -DGT_BUILD_BENCH=OFF -DGT_BUILD_EDITOR=OFF "$unity"
cmake --build build/tsan -j "$jobs" --target gt_tsan_tests
run_ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 -L tsan

echo "== Fuzz (libFuzzer, ASan + UBSan, bounded time)"
bash tests/fuzz/run.sh build/fuzz "${GT_FUZZ_SECONDS:-60}"

# One closing line over every configuration's test runs (the fuzz run above fails the script on a crash).
awk '{ total += $1; failed += $2; skipped += $3 } END { printf "Totals: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "$summary"
