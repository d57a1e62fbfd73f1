# Runs PROGRAM with ARGS (through EMULATOR when set; both lists joined with "|") and fails
# unless the exit status is EXPECT and, when given, standard output matches OUT_MATCHES and
# standard error matches ERR_MATCHES. PASSPHRASE, when given, is put in PELLIX_PASSPHRASE.
string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
if(DEFINED PASSPHRASE)
  set(ENV{PELLIX_PASSPHRASE} "${PASSPHRASE}")
else()
  unset(ENV{PELLIX_PASSPHRASE})
endif()
execute_process(COMMAND ${emulator} ${PROGRAM} ${args}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "${EXPECT}")
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECT}\nstdout: ${out}\nstderr: ${err}")
endif()
if(DEFINED OUT_MATCHES AND NOT out MATCHES "${OUT_MATCHES}")
  message(FATAL_ERROR "stdout does not match '${OUT_MATCHES}':\n${out}")
endif()
if(DEFINED ERR_MATCHES AND NOT err MATCHES "${ERR_MATCHES}")
  message(FATAL_ERROR "stderr does not match '${ERR_MATCHES}':\n${err}")
endif()
