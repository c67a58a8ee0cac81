# Runs the runner with one fault point failing (VQ_RUNNER_FAULT) and passes
# only when it ends with the code EXPECTED and its output matches REASON:
# a crash or a failure for another reason does not count.
#   cmake -DRUNNER=... -DFAULT=... -DEXPECTED=1 -DREASON=regex -P expectExit.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env VQ_RUNNER_FAULT=${FAULT} ${RUNNER}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT code STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "the runner ended with ${code}, expected ${EXPECTED}")
endif()
if(NOT out MATCHES "${REASON}")
  message(FATAL_ERROR "the output does not show \"${REASON}\"")
endif()
