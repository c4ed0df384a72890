# Runs the checksum guard's probe twice: with equal sides it passes and
# prints its ratio; with a wrong side it fails, names the comparison and
# prints no ratio.
execute_process(COMMAND ${PROBE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "checksum sum = [0-9a-f]+ \\(2 sides agree\\)"
   OR NOT out MATCHES "ratio BM_Subject / BM_Baseline = ")
  message(FATAL_ERROR "equal sides: exit ${rc}\n${out}\n${err}")
endif()
execute_process(COMMAND ${PROBE} --wrong-side RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "checksums differ in sum" OR out MATCHES "ratio ")
  message(FATAL_ERROR "a wrong side was not caught: exit ${rc}\n${out}\n${err}")
endif()
