# Compiles SOURCE with -DPELLIX_CASE=CASE and checks the result: with EXPECT empty the source
# must compile; otherwise it must fail with output matching the regular expression EXPECT.
#   cmake -DCOMPILER=<c++> -DFLAGS=<flags, separated by |> -DSOURCE=<file> -DCASE=<n>
#         [-DEXPECT=<regex>] -P CheckCompileFails.cmake
string(REPLACE "|" ";" FLAGS "${FLAGS}")
execute_process(COMMAND ${COMPILER} ${FLAGS} -fsyntax-only -DPELLIX_CASE=${CASE} ${SOURCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT EXPECT)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "case ${CASE} of ${SOURCE} must compile, but:\n${out}")
  endif()
  message(STATUS "case ${CASE} compiles")
elseif(rc EQUAL 0)
  message(FATAL_ERROR "case ${CASE} of ${SOURCE} compiled; it must fail with '${EXPECT}'")
elseif(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "case ${CASE} of ${SOURCE} failed without '${EXPECT}':\n${out}")
else()
  message(STATUS "case ${CASE} fails with '${EXPECT}'")
endif()
