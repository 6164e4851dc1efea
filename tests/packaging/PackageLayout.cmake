# Builds the Debian package from the build folder BUILD, unpacks it into a scratch root as
# "dpkg -x" does and checks it against the list LAYOUT; then starts the unpacked kivo-labd on the
# sample service configuration. Says "package check skipped" when cpack or a Debian tool is missing.
foreach(tool cpack dpkg-deb dpkg-shlibdeps)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
        message("package check skipped: ${tool} is not installed")
        return()
    endif()
endforeach()

set(scratch ${BUILD}/packaging-check)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/out ${scratch}/root)
execute_process(COMMAND ${found_cpack} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${scratch}/out
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${out}${err}")
endif()
file(GLOB debs ${scratch}/out/kivo_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package, found: ${debs}")
endif()
execute_process(COMMAND ${found_dpkg-deb} -x ${debs} ${scratch}/root RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed: ${err}")
endif()

file(STRINGS ${LAYOUT} wanted REGEX "^[^#]")
set(missing)
foreach(path IN LISTS wanted)
    if(NOT EXISTS ${scratch}/root/${path})
        list(APPEND missing /${path})
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "the package lacks: ${missing}")
endif()
# Nothing outside /usr: removing the package leaves no stray files behind.
file(GLOB top RELATIVE ${scratch}/root ${scratch}/root/*)
if(NOT top STREQUAL "usr")
    message(FATAL_ERROR "the package installs outside /usr: ${top}")
endif()
execute_process(COMMAND ${found_dpkg-deb} -f ${debs} Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libqt6widgets6" OR NOT depends MATCHES "libvips")
    message(FATAL_ERROR "the dependencies do not come from the programs' libraries: ${depends}")
endif()
# The window's platform plugin is loaded at run time, so no library dependency names it.
if(NOT depends MATCHES "qt6-qpa-plugins")
    message(FATAL_ERROR "the package does not depend on Qt's platform plugins: ${depends}")
endif()
# Nor Qt's translations, which the window loads for the program's language.
if(NOT depends MATCHES "qt6-translations-l10n")
    message(FATAL_ERROR "the package does not depend on Qt's translations: ${depends}")
endif()

# The unpacked service starts on the sample configuration (its data, dealer and port replaced).
set(config ${scratch}/root/usr/share/doc/kivo/examples/kivo-labd.conf)
execute_process(COMMAND ${scratch}/root/usr/bin/kivo-labd serve --config ${config} --data ${scratch}/labd
                        --dealer ${scratch}/root/usr/share/kivo-labd/demo-dealer --listen 127.0.0.1:0
                        --port-file ${scratch}/port
    TIMEOUT 3 OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT EXISTS ${scratch}/port)
    message(FATAL_ERROR "kivo-labd did not start on the sample configuration: ${out}${err}")
endif()
file(REMOVE_RECURSE ${scratch})
