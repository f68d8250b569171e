#!/usr/bin/env bash
# Builds Kelvo with warnings as errors and runs every test headless through ctest; runs the
# tests that drive a real line or the real event loop once more under valgrind's memcheck;
# then builds and runs everything again with AddressSanitizer and UndefinedBehaviorSanitizer;
# last, runs every fuzz target briefly (scripts/fuzz.sh, 20 s each), so that an input that
# crashed a parser once and crashes it again fails the run.
# KELVO_SKIP_MEMCHECK=1 skips the memcheck pass, KELVO_SKIP_SANITIZERS=1 the sanitizer pass,
# KELVO_SKIP_FUZZ=1 the fuzzing; KELVO_FUZZ_SECONDS sets the seconds per fuzz target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKELVO_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs")

if [ "${KELVO_SKIP_MEMCHECK:-0}" != "1" ]; then
    "$root/scripts/memcheck.sh" "$build"
fi

if [ "${KELVO_SKIP_SANITIZERS:-0}" != "1" ]; then
    asan="$root/build-asan"
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DKELVO_WERROR=ON \
          -DKELVO_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" \
          -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
    cmake --build "$asan" -j"$jobs"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    (cd "$asan" && ctest --output-on-failure -j"$jobs")
fi

if [ "${KELVO_SKIP_FUZZ:-0}" != "1" ]; then
    # With the fuzzer's own sanitizer settings, not the test pass's.
    env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS \
        "$root/scripts/fuzz.sh" "${KELVO_FUZZ_SECONDS:-20}"
fi
