#!/usr/bin/env bash
# Builds every configuration and runs every test: Release (the host tests), ASan+UBSan
# (the unit tests), ThreadSanitizer (tests labelled tsan), then the fuzz targets for a bounded time.
# Every step runs even when an earlier one failed; the closing line counts every test, a step that
# failed without a test count (a configuration that did not build, the format check, a fuzz run)
# counts as one failed, and the script fails at the end when anything did.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="${GT_JOBS:-$(nproc)}" # GT_JOBS: fewer parallel jobs on a shared machine

mkdir -p build
summary=build/test-summary.log
: > "$summary"
failed_steps=()
# step <name> <command...>: runs the command; a failure is noted (and counted) and the script goes on.
step() {
    local name="$1"; shift
    "$@" && return 0
    echo "== FAILED: $name"
    failed_steps+=("$name")
    echo "1 1 0" >> "$summary"
    return 1
}
configure() { # dir, extra cmake args...
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}
# Every ctest run starts a private virtual X server of its own for the tests (a fixture in
# tests/CMakeLists.txt), so no display is needed here and none of the caller's is used.
run_ctest() { # <name> <ctest arguments...>: keeps the run's counts (out of, failed, skipped) for the totals
    local name="$1"; shift
    ctest "$@" | tee build/ctest-last.log
    local status=${PIPESTATUS[0]} closing out_of failed skipped
    closing=$(grep -E 'tests passed, [0-9]+ tests failed out of' build/ctest-last.log || true)
    if [ -z "$closing" ]; then
        # No count (ctest found no test, or did not get as far as running them).
        [ "$status" -eq 0 ] || { echo "== FAILED: $name"; failed_steps+=("$name"); echo "1 1 0" >> "$summary"; }
        return 0
    fi
    out_of=$(awk '{ print $NF }' <<< "$closing")
    failed=$(awk '{ print $(NF-5) }' <<< "$closing")
    # ctest counts a skipped test (GTEST_SKIP) among the passed ones; the totals do not.
    skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .*\((Skipped|Disabled)\)$' build/ctest-last.log || true)
    # A run that failed with every test passed (a fixture, a test-list error) still counts one failure.
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
        out_of=$((out_of + 1))
    fi
    echo "$out_of $failed $skipped" >> "$summary"
    [ "$failed" -eq 0 ] || failed_steps+=("$name ($failed failed)")
}

step "set-up (scripts/setup.sh)" bash scripts/setup.sh

# Each test program compiles its files in batches of four (a unity build): under AddressSanitizer
# on two cores the test files took 1361 job-seconds to compile one by one and 754 in batches.
unity=-DGT_UNITY_TESTS=4

echo "== Format (.clang-format)"
step "format check" bash scripts/format-check.sh

echo "== Release"
# Only the tests that drive the built plug-in and program from outside are built and run here: every
# unit test runs in the AddressSanitizer build below, with JUCE's assertions on, and compiling them
# for Release as well took half of the Release build's time. In a build/release configured with
# -DGT_BUILD_UNIT_TESTS=ON, `ctest` runs every test.
# A configuration that does not configure or build counts as one failure, and its tests do not run.
if step "Release: configure" configure build/release -DCMAKE_BUILD_TYPE=Release -DGT_BUILD_UNIT_TESTS=OFF "$unity" &&
    step "Release: build" cmake --build build/release -j "$jobs"; then
    run_ctest "Release tests" --test-dir build/release --output-on-failure -j "$jobs" --timeout 600
fi

echo "== ASan + UBSan"
# A Debug configuration (JUCE then defines DEBUG rather than NDEBUG), so JUCE's assertions and the
# project's own run here (a failed one fails its test), compiled with -O1 (the tests keep their pace:
# 171 s against 178 s at -O2 on two cores, while the build takes 14.7 minutes instead of 22.8), and
# with line tables only (-g1: enough for the sanitizers' stack traces, much less to link).
# The editor's pictures come from the Release build (drawing them with an instrumented renderer
# would only cost time; the pictures are the same), or are drawn here when that build made none.
pictures=()
if [ -f build/release/pictures/editor_pictures.pack ]; then
    pictures=(-DGT_PREBUILT_PICTURES_DIR="$here/build/release/pictures")
else
    pictures=(-DGT_PREBUILT_PICTURES_DIR=)
fi
if step "ASan + UBSan: configure" configure build/asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
    "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" -DGT_SANITIZER=address -DGT_BUILD_PLUGIN=OFF -DGT_BUILD_BENCH=OFF "$unity" \
    "${pictures[@]}" &&
    step "ASan + UBSan: build" cmake --build build/asan -j "$jobs"; then
    run_ctest "ASan + UBSan tests" --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -LE host
fi

echo "== ThreadSanitizer"
# Only the tests labelled tsan are built here, as only they run.
if step "ThreadSanitizer: configure" configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DGT_SANITIZER=thread -DGT_BUILD_PLUGIN=OFF -DGT_BUILD_BENCH=OFF -DGT_BUILD_EDITOR=OFF "$unity" &&
    step "ThreadSanitizer: build" cmake --build build/tsan -j "$jobs" --target gt_tsan_tests; then
    run_ctest "ThreadSanitizer tests" --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 -L tsan
fi

echo "== Fuzz (libFuzzer, ASan + UBSan, bounded time)"
step "fuzzing (its build or a run)" bash tests/fuzz/run.sh build/fuzz "${GT_FUZZ_SECONDS:-60}"

# What failed, then one closing line over every configuration (CI reads it: nothing may follow it).
if [ ${#failed_steps[@]} -gt 0 ]; then
    printf '== FAILED: %s\n' "${failed_steps[@]}"
fi
awk '{ total += $1; failed += $2; skipped += $3 } END { printf "Totals: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "$summary"
[ ${#failed_steps[@]} -eq 0 ]
