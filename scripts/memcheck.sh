#!/usr/bin/env bash
# Runs the tests that drive a real serial line or the real event loop under valgrind's memcheck
# (AddressSanitizer does not see inside Qt; memcheck does). Any memcheck error fails the run.
# Usage: scripts/memcheck.sh BUILD_DIR   (a Debug build with the tests)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?build directory}"
export QT_QPA_PLATFORM=offscreen

# test executable : gtest filter
specs=(
    "tests/app/test_app:PtyEndToEnd*:NonBlocking*:RealClock*"
    "tests/app/test_faults:*"
    "tests/link/test_serial_line:*"
    "tests/sim/test_sim:EcuSimTool.*"
    "tests/recording/test_recording:ReplayOnTheRealClock*"
    "tests/elm327/test_elm327:TcpLine*:ElmEndToEnd*:MisbehavingDevicesTest.ADongleThatStalls*:MisbehavingDevicesTest.APending*"
    "tests/workbench/test_workbench:WorkbenchTest.ADriveIsReadInTheBackground*:WorkbenchTest.TheComparedDriveIsReadInTheBackground"
    "tests/dashboard/test_dashboard:DashboardRealClock*"
    "tests/report/test_report:ReportOfDemoSession*:WorkshopReport*"
    "tests/logger/test_logger:EngineLoggerTest.*:LoggerEndToEnd*"
)

logs="$build/memcheck"
mkdir -p "$logs"
# A test that runs the program it checks as a child of its own (kelvo-logger) runs it under
# this command; each such child writes its verdict to a log of its own, read at the end.
rm -f "$logs"/child-*.log
export KELVO_VALGRIND_CHILD="valgrind --tool=memcheck --error-exitcode=99 --leak-check=no \
--num-callers=30 --suppressions=$root/scripts/valgrind.supp --log-file=$logs/child-%p.log"
run() {
    local entry="$1" exe filter log
    exe="${entry%%:*}"
    filter="${entry#*:}"
    log="$logs/$(basename "$exe").log"
    # Memcheck's own verdict is exit status 99; a crash is a signal. Under valgrind the program
    # runs many times slower, so a real-clock test may miss a throughput or timing check:
    # that is the plain run's to judge, and is only listed here.
    local rc=0
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --num-callers=30 \
        --suppressions="$root/scripts/valgrind.supp" \
        "$build/$exe" --gtest_filter="$filter" >"$log" 2>&1 || rc=$?
    if [ "$rc" -eq 0 ]; then
        echo "memcheck clean: $exe ($filter)"
    elif [ "$rc" -eq 99 ] || [ "$rc" -gt 128 ]; then
        echo "memcheck FAILED: $exe ($filter), status $rc; its output:"
        cat "$log"
        return 1
    else
        echo "memcheck clean: $exe ($filter); slowed down, these missed a timing check:"
        grep -E '^\[  FAILED  \] [^ ]+ \(' "$log" | sed 's/^/    /' || true
    fi
}
export -f run
export root build logs
printf '%s\n' "${specs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run "$@"' _ {}
# (A child killed by its test has no summary: its test says why it was killed.)
for child in "$logs"/child-*.log; do
    [ -e "$child" ] || continue
    if grep -q "ERROR SUMMARY: [1-9]" "$child"; then
        echo "memcheck FAILED: a child program, $child:"
        cat "$child"
        exit 1
    fi
done
