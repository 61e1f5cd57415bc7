# subclock_add_test(SOURCES <test_name.cpp> <files...> [LIBS <targets...>] [TIMEOUT <seconds>])
# One QtTest executable registered with CTest under the base name of its first source, so that
# `ctest -R test_name` finds the file and the file the test. NAME, when given, must be that name.
# Widgets run on the offscreen platform, and every test gets its own configuration and data
# folders so nothing touches the user's settings or schedule.
function(subclock_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    list(GET T_SOURCES 0 first_source)
    get_filename_component(name ${first_source} NAME_WE)
    if(T_NAME AND NOT T_NAME STREQUAL name)
        message(FATAL_ERROR "subclock_add_test: the test ${T_NAME} is named after its file: ${name}")
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test subclock_test_support ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        # Under Wine QtTest's console output is lost: the emulator collects the results from a file.
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR};--qtest")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-config/${name};XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data/${name};SUBCLOCK_BIN_DIR=${PROJECT_BINARY_DIR}/bin;SUBCLOCK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
