# add_unit_test(name SOURCES a.cpp [b.cpp ...] LIBS lib ... [GUI] [SYSTEM_FONT_ON_WINDOWS])
#   builds tst_<name> from the sources and registers it with CTest. GUI tests run on
#   Qt's offscreen platform so that they need no display. SYSTEM_FONT_ON_WINDOWS: under
#   Windows the test runs on the real platform instead, for the system's own font, which
#   offscreen Qt for Windows does not know.
function(add_unit_test name)
    cmake_parse_arguments(ARG "GUI;SYSTEM_FONT_ON_WINDOWS" "" "SOURCES;LIBS" ${ARGN})
    set(target tst_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test(NAME ${target} COMMAND ${target})
    set(env "QT_QPA_PLATFORM=offscreen" "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime"
            "QT_FATAL_WARNINGS=0" "LC_ALL=C.UTF-8")
    if(WIN32 AND NOT ARG_SYSTEM_FONT_ON_WINDOWS)
        # Wine hands no QT_ variable to a Windows program, but hands on WINEQT_X as QT_X.
        # Offscreen, Qt for Windows reads its fonts from one folder (see Windows.cmake).
        list(APPEND env "WINEQT_QPA_PLATFORM=offscreen" "WINEQT_QPA_FONTDIR=${TOLVIK_TEST_FONTS}")
    endif()
    set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "${env}"
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/xdg-runtime")
    file(CHMOD "${CMAKE_BINARY_DIR}/xdg-runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
