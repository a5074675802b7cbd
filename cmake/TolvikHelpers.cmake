# add_unit_test(name SOURCES a.cpp [b.cpp ...] LIBS lib ... [GUI])
#   builds tst_<name> from the sources and registers it with CTest. GUI tests run on
#   Qt's offscreen platform so that they need no display.
function(add_unit_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
    set(target tst_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test(NAME ${target} COMMAND ${target})
    set(env "QT_QPA_PLATFORM=offscreen" "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime"
            "QT_FATAL_WARNINGS=0" "LC_ALL=C.UTF-8")
    set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "${env}"
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/xdg-runtime")
    file(CHMOD "${CMAKE_BINARY_DIR}/xdg-runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# add_subdirectories_that_exist(dir ...): layers arrive one at a time; a folder that
# is not there yet is skipped rather than breaking the configure step.
# TOLVIK_SKIP_DIRS (paths relative to the source root, e.g. "src/reportui;tests/unit/reportui")
# leaves folders out while they are being written.
set(TOLVIK_SKIP_DIRS "" CACHE STRING "Folders to leave out of the build")
macro(add_subdirectories_that_exist)
    foreach(dir ${ARGN})
        file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt" AND NOT _rel IN_LIST TOLVIK_SKIP_DIRS)
            add_subdirectory(${dir})
        endif()
    endforeach()
endmacro()
