# Links OBJECTS (a layer's objects and those of the layers below it) into a shared library that
# may leave no symbol undefined, first alone, which must succeed, then with PLANTED compiled
# in, which must fail on the undefined EXPECT.
#   cmake -DCOMPILER=<c++> -DOBJECTS=<o|...> -DPLANTED=<source> -DEXPECT=<regex>
#         -DSCRATCH=<folder> -P CheckLayerCalls.cmake
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
file(MAKE_DIRECTORY ${SCRATCH})
set(link ${COMPILER} -shared -fPIC -pthread -Wl,--no-undefined)

execute_process(COMMAND ${link} -o ${SCRATCH}/alone.so ${OBJECTS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the layer's objects alone must link, but:\n${out}")
endif()
execute_process(COMMAND ${COMPILER} -std=c++17 -fPIC -c ${PLANTED} -o ${SCRATCH}/planted.o
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the planted call must compile, but:\n${out}")
endif()
execute_process(COMMAND ${link} -o ${SCRATCH}/planted.so ${OBJECTS} ${SCRATCH}/planted.o
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "a call into a layer above linked")
elseif(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "the planted call failed to link, but not on '${EXPECT}':\n${out}")
endif()
message(STATUS "the planted call into a layer above does not link")
