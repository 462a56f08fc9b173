# Renders one scdoc page: cmake -DSCDOC=... -DINPUT=page.1.scd -DOUTPUT=page.1 -P run_scdoc.cmake
# (scdoc reads its standard input and writes its standard output).
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}.part
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT}.part)
    message(FATAL_ERROR "scdoc cannot render ${INPUT}: ${errors}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
