# The Windows installation: one folder holding the program, the Qt libraries and plugins it
# uses (and no others), the MinGW runtime, sqlite3.dll, and the example data in example/,
# the working folder of the Start-menu shortcut. The target windows_packages stages it and
# makes the NSIS installer and the portable zip from the staged folder (make-packages).
set(TOLVIK_PACKAGE_NAME TolvikVerovidevi)

install(TARGETS TolvikUppkast RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
              $<TARGET_FILE:Qt6::PrintSupport> ${TOLVIK_WINDOWS_RUNTIME}
        DESTINATION .)
# Plugins are found in folders beside the program: the platform, the native look, and JPEG
# for pictures in templates (PNG is built into Qt).
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES $<TARGET_FILE:Qt6::QJpegPlugin> DESTINATION imageformats)

install(FILES ${TOLVIK_EXAMPLE_FILES}
        DESTINATION example)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# Qt is shipped under the LGPL, which asks for its licence beside the libraries.
install(DIRECTORY ${QT6_INSTALL_PREFIX}/share/licenses/qtbase/ DESTINATION licenses/qt)

set(stage ${CMAKE_BINARY_DIR}/stage)
add_custom_target(windows_packages
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/make-packages ${stage} ${CMAKE_BINARY_DIR}
                 ${TOLVIK_PACKAGE_NAME}-${PROJECT_VERSION} ${PROJECT_VERSION}
    DEPENDS TolvikUppkast example_db
    COMMENT "Making the Windows installer and zip"
    VERBATIM)
