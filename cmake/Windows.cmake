# Building for Windows (cross-compiled with MinGW-w64, see scripts/build-windows): what the
# program needs beside it at run time besides Qt, and, when tests are built, running them
# under Wine.
#
# TOLVIK_SQLITE_WINDOWS names the folder of SQLite built for Windows: bin/sqlite3.dll (and
# bin/sqlite3.exe, the shell the tests use), include/sqlite3.h, lib/libsqlite3.dll.a.
set(TOLVIK_SQLITE_WINDOWS "" CACHE PATH "SQLite built for Windows: bin/, include/, lib/")
if(NOT EXISTS "${TOLVIK_SQLITE_WINDOWS}/bin/sqlite3.dll")
    message(FATAL_ERROR "TOLVIK_SQLITE_WINDOWS must name SQLite built for Windows (scripts/setup-windows makes it)")
endif()
# find_package(SQLite3) finds it there like any other prefix; the toolchain looks for
# headers and libraries only below its root paths, so the folder is one of them too.
list(APPEND CMAKE_FIND_ROOT_PATH "${TOLVIK_SQLITE_WINDOWS}")
list(APPEND CMAKE_PREFIX_PATH "${TOLVIK_SQLITE_WINDOWS}")

# Boost is header-only: the build machine's headers (libboost-dev) serve MinGW too. They
# are seen through a folder of their own that holds only a link to them, since putting
# /usr/include on MinGW's path would bring the build machine's C library headers in.
set(TOLVIK_BOOST_HEADERS "/usr/include/boost" CACHE PATH "Boost's headers (libboost-dev), shared with the Windows build")
if(NOT EXISTS "${TOLVIK_BOOST_HEADERS}/multiprecision/cpp_int.hpp")
    message(FATAL_ERROR "TOLVIK_BOOST_HEADERS must name Boost's headers (apt-get install libboost-dev)")
endif()
set(boost_include "${CMAKE_BINARY_DIR}/boost-include")
file(MAKE_DIRECTORY "${boost_include}")
file(CREATE_LINK "${TOLVIK_BOOST_HEADERS}" "${boost_include}/boost" SYMBOLIC)
add_library(tolvik_boost INTERFACE)
target_include_directories(tolvik_boost SYSTEM INTERFACE "${boost_include}")

# The MinGW runtime DLLs the program links against, wherever this compiler keeps them.
set(TOLVIK_WINDOWS_RUNTIME "${TOLVIK_SQLITE_WINDOWS}/bin/sqlite3.dll")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
    endif()
    list(APPEND TOLVIK_WINDOWS_RUNTIME "${path}")
endforeach()

if(TOLVIK_BUILD_TESTS)
    # Every Windows program of this build runs through wine-run (test programs through
    # wine-test, which calls it): Wine with its own prefix in the build folder and the
    # folders of Qt, the MinGW runtime and SQLite on the DLL search path, so the programs
    # run where they were built.
    set(dll_dirs "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
    foreach(dll ${TOLVIK_WINDOWS_RUNTIME})
        get_filename_component(dir "${dll}" DIRECTORY)
        list(APPEND dll_dirs "${dir}")
    endforeach()
    list(REMOVE_DUPLICATES dll_dirs)
    list(JOIN dll_dirs ":" TOLVIK_WINE_DLL_DIRS)
    set(TOLVIK_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
    foreach(script wine-run wine-test)
        configure_file(${PROJECT_SOURCE_DIR}/tests/windows/${script}.in ${CMAKE_BINARY_DIR}/${script}
                       @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                              GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
    # The unit tests run on Qt's offscreen platform, as on Linux: no window reaches the
    # display, which under Wine is slow. Offscreen, Qt for Windows knows only the faces in
    # one folder (QT_QPA_FONTDIR), so the tests get a folder holding the faces that the
    # Linux tests find through fontconfig, DejaVu and Liberation.
    set(TOLVIK_TEST_FONTS "${CMAKE_BINARY_DIR}/test-fonts")
    file(GLOB faces /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/truetype/liberation2/*.ttf)
    if(NOT faces)
        message(FATAL_ERROR "No DejaVu or Liberation faces for the Windows tests (fonts-dejavu-core, fonts-liberation2)")
    endif()
    file(REMOVE_RECURSE "${TOLVIK_TEST_FONTS}")
    file(MAKE_DIRECTORY "${TOLVIK_TEST_FONTS}")
    foreach(face ${faces})
        get_filename_component(name "${face}" NAME)
        file(CREATE_LINK "${face}" "${TOLVIK_TEST_FONTS}/${name}" SYMBOLIC)
    endforeach()
    # Windows programs need a display under Wine, even those that Qt draws offscreen: run
    # the tests of this build on a virtual one (scripts/test uses xvfb-run).
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test)
endif()
