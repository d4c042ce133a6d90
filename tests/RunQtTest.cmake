# Runs one Qt test program, cmake -DPROGRAM=<path> [-DEMULATOR=<runner>] -P RunQtTest.cmake (the
# runner, Wine for a cross-built test, where the program cannot run by itself), and passes on what it
# prints and whether it failed. A program that ran none of its cases, every one skipped, ends with
# the line that the tests' SKIP_REGULAR_EXPRESSION looks for, so that ctest shows it as not run
# instead of passed. One that skipped only some cases passes: its other cases did run, and
# scripts/test.sh lists the skipped ones with their reasons.
execute_process(COMMAND ${EMULATOR} "${PROGRAM}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output
    ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)
if(NOT result STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
# initTestCase and cleanupTestCase pass around skipped cases as well: they are no cases run.
string(REGEX MATCHALL "(^|\n)PASS   : [^\n]*" passes "${output}")
list(FILTER passes EXCLUDE REGEX "::(init|cleanup)TestCase\\(\\)$")
list(LENGTH passes ran)
if(ran EQUAL 0 AND output MATCHES "(^|\n)SKIP   : ")
    message("Every case of this test program was skipped.")
endif()
