#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, builds, and runs the tests
# three ways: a release build under a virtual X display (SDL's x11 driver), an
# AddressSanitizer + UndefinedBehaviorSanitizer build headless (SDL's offscreen
# driver), and the audio player tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/setup.sh

step() { printf '\n=== %s\n' "$*"; }

step "release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

step "tests (release, virtual X display)"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir build --output-on-failure -j2

step "sanitizer build (address, undefined)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=ON -DVANTOR_BENCH=OFF -DVANTOR_DATA=OFF >/dev/null
cmake --build build-asan -j"$jobs"

step "tests (address, undefined; headless)"
# Leaks that belong to Mesa, SDL or X are suppressed; our own never are.
# intercept_tls_get_addr=0: this toolchain's leak checker misreads the dynamic
# TLS blocks of the GL driver's libraries and crashes in its tracer before it
# reports anything; our own code keeps no pointers in dynamic TLS.
env -u DISPLAY -u WAYLAND_DISPLAY \
  ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0" \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure -j2

step "thread sanitizer build (audio player tests)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVANTOR_TSAN=ON -DVANTOR_BENCH=OFF -DVANTOR_DATA=OFF >/dev/null
tsan_targets=$(cd tests && ls *player*_test.cpp 2>/dev/null | sed 's/\.cpp$//' | tr '\n' ' ')
if [ -n "$tsan_targets" ]; then
  # shellcheck disable=SC2086
  cmake --build build-tsan -j"$jobs" --target $tsan_targets
  step "tests (thread sanitizer)"
  env -u DISPLAY TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L tsan --output-on-failure
fi

step "all test runs passed"
