# Sourced (not run): sets the sanitizer options for the programs of a sanitized build.
# Usage: . sanitizer-env.sh SOURCE_ROOT REPORT_FOLDER
# Every AddressSanitizer, LeakSanitizer and UBSan report of every process (and of the processes it
# starts) goes to REPORT_FOLDER/report.<program>.<pid>, for sanitizer-reports.py to classify:
#  - any error other than a leak ends the process at once (abort_on_error, halt_on_error), so the
#    test fails where it happened;
#  - a leak does not change the exit status (exitcode=0): the classifier fails the run for a leak
#    whose stack holds our code and only counts those entirely inside other libraries;
#  - stacks are unwound fully (fast_unwind_on_malloc=0): the libraries below us are built without
#    frame pointers, and the fast unwinder stops in them before it reaches our frames.
# UBSan has one suppression file, tests/support/ubsan.supp (each entry with its reason); there is
# no LeakSanitizer suppression file (see sanitizer-reports.py).
sanitizer_source_root=$1
sanitizer_reports=$2
mkdir -p "$sanitizer_reports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:exitcode=0:fast_unwind_on_malloc=0:malloc_context_size=64:log_path=$sanitizer_reports/report:log_exe_name=1"
export LSAN_OPTIONS="exitcode=0:fast_unwind_on_malloc=0:malloc_context_size=64"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1:suppressions=$sanitizer_source_root/tests/support/ubsan.supp:log_path=$sanitizer_reports/report:log_exe_name=1"
unset sanitizer_source_root sanitizer_reports
