# subclock_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>])
# One QtTest executable registered with CTest; widgets run on the offscreen platform,
# and every test gets its own configuration folder so nothing touches the user's settings.
function(subclock_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test subclock_test_support ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        # Under Wine QtTest's console output is lost: the emulator collects the results from a file.
        set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR};--qtest")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${T_NAME};SUBCLOCK_BIN_DIR=${CMAKE_BINARY_DIR}/bin;SUBCLOCK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
