# Shared build rules. Sources are picked up by glob so that adding a unit
# never needs an edit here.

set(KIVO_WARNINGS -Wall -Wextra)

# kivo_core_library(<name> [DEPENDS <targets>...])
# Builds every .cpp/.h of the calling folder into a static library.
function(kivo_core_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources)
        # A subsystem whose first unit has not landed yet.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE Qt6::Core Qt6::Gui ${ARG_DEPENDS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
    target_compile_options(${name} PRIVATE ${KIVO_WARNINGS})
    target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui ${ARG_DEPENDS})
endfunction()

# kivo_test(<name> LIBS <targets>...)
# One GoogleTest executable per test folder, from every test_*.cpp in it.
function(kivo_test name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/*_support.h)
    if(NOT sources)
        return()
    endif()
    file(GLOB common CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/common/*.cpp ${PROJECT_SOURCE_DIR}/tests/common/*.h)
    list(APPEND sources ${common})
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS
        KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_compile_options(${name} PRIVATE ${KIVO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Widgets GTest::gmock GTest::gtest)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KIVO_TEST=1" TIMEOUT 300)
endfunction()
