# Install rules and the Debian package (cpack, or `cmake --build build --target package`).
# The programs go to bin/, the module library beside the other libraries, where
# korvane-shell finds it for its first-run registration, the server's schema (also built
# into the server) and the README to share/.
foreach(program korvane-shell korvane-query korvane-appserver)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET korvane)
  install(TARGETS korvane LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/appserver/schema/ DESTINATION ${CMAKE_INSTALL_DATADIR}/korvane/schema
  FILES_MATCHING PATTERN "*.sql")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/appserver/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.appserver.md)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "menu maintenance module, its desktop-shell host and a reference application server")
set(CPACK_PACKAGE_CONTACT "KORVANE maintainers <korvane@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Library dependencies come from dpkg-shlibdeps; the Qt platform plugins are loaded at run
# time, so nothing links them. The translations give the dialogs their Chinese buttons and
# the font their Chinese text.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-zenhei")
include(CPack)
