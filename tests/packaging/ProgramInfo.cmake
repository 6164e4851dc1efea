# Runs PROGRAM --version and PROGRAM --help: both end with 0, the version line is "NAME VERSION" and
# the help names every option in OPTIONS (a ;-separated list, passed with | instead of ;).
string(REPLACE "|" ";" OPTIONS "${OPTIONS}")
get_filename_component(name "${PROGRAM}" NAME)

execute_process(COMMAND "${PROGRAM}" --version RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 60)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "${name} --version ended with ${code}: ${err}")
endif()
if(NOT out STREQUAL "${name} ${VERSION}\n")
    message(FATAL_ERROR "${name} --version printed \"${out}\", expected \"${name} ${VERSION}\"")
endif()

execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 60)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "${name} --help ended with ${code}: ${err}")
endif()
foreach(option IN LISTS OPTIONS)
    string(FIND "${out}" "${option}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${name} --help does not mention ${option}:\n${out}")
    endif()
endforeach()
