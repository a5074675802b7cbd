# The Debian package: the program, its icon in the desktop's icon theme sizes, a desktop
# entry whose working directory holds the example data.
include(GNUInstallDirs)

set(TOLVIK_PACKAGE tolvik-verovidevi)
set(TOLVIK_EXAMPLE_DIR "${CMAKE_INSTALL_FULL_DATADIR}/${TOLVIK_PACKAGE}/example")

install(TARGETS TolvikUppkast RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/tolvik-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${TOLVIK_PACKAGE}.png)
endforeach()

configure_file(${TOLVIK_PACKAGE}.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/${TOLVIK_PACKAGE}.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${TOLVIK_PACKAGE}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The example data (the database is built in example/).
install(FILES ${TOLVIK_EXAMPLE_FILES}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${TOLVIK_PACKAGE}/example)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${TOLVIK_PACKAGE})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${docdir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
        DESTINATION ${docdir}
        FILES_MATCHING PATTERN "*.md" PATTERN "*.xsd" PATTERN "*.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TOLVIK_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tolvik <support@tolvik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Invoicing with an Icelandic user interface")
set(CPACK_PACKAGE_DESCRIPTION "Tolvik Verovidevi signs the user in with a kennitala and shows an \
invoice report over an SQLite database in a print preview that zooms, pages, finds, prints, \
exports PDF, and saves and opens prepared reports.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${TOLVIK_PACKAGE})
# The package installs where it was configured to (the presets configure /usr), so
# that the desktop entry's Path names the folder the package really fills.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION office)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The release preset builds optimised with debug info (RelWithDebInfo), as Debian builds
# its own packages: the package ships the program stripped, and its debug info goes into
# the -dbgsym package beside it, for reading a crash report.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Loaded at run time, so no linker dependency names them: the SQLite engine, and Qt's
# platform and JPEG plugins (in libqt6gui6 on Debian 12).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0, libqt6gui6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, xdg-utils")
include(CPack)
