# Installing Nimbra and its Debian package.
#
#   cmake --install build [--prefix /usr]      # bin/, share/nimbra/, the menu entry,
#                                              # the icon, the systemd user units, the docs
#   (cd build && cpack -G DEB)                 # build/nimbra_<version>_<arch>.deb
#
# The package depends on the runtime libraries the two programs link (found by
# dpkg-shlibdeps), on the fonts the fax page is drawn with and on the trusted
# roots that mail over TLS and HTTPS pages are checked against.
include(GNUInstallDirs)
set(nimbra_docdir ${CMAKE_INSTALL_DATADIR}/doc/nimbra) # Debian's name, in lower case

install(TARGETS nimbra nimbra-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/desktop/nimbra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/desktop/nimbra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The fax page's built-in pictures (the program carries them and writes them
# into a fresh program folder) as files too, a start for the operator's own.
install(DIRECTORY resources/pictures/ DESTINATION ${CMAKE_INSTALL_DATADIR}/nimbra/pictures FILES_MATCHING PATTERN "*.bmp")
install(FILES README.md DESTINATION ${nimbra_docdir})
install(FILES resources/faxfont/OFL.txt DESTINATION ${nimbra_docdir} RENAME faxfont-OFL.txt)

# The service starts the installed program, so its path is written into the
# unit when installing (the prefix of a package may differ from the build's).
install(CODE "
  set(NIMBRA_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(NIMBRA_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${nimbra_docdir}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/resources/systemd/nimbra.service.in\"
                 \"${PROJECT_BINARY_DIR}/systemd/nimbra.service\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/systemd/nimbra.service resources/systemd/nimbra.timer
        DESTINATION lib/systemd/user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbra)
set(CPACK_PACKAGE_VENDOR "Nimbra")
set(CPACK_PACKAGE_CONTACT "Nimbra maintainers <nimbra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "daily weather forecast by fax to a list of subscribers")
set(CPACK_PACKAGE_DESCRIPTION "Nimbra downloads a daily weather forecast and currency rates, draws a\n\
one-page fax and sends it through a Class 1 fax modem to every active\n\
subscriber of its table, with retries, a call log and a daily report.\n\
A mail robot lets remote operators follow and steer it by e-mail.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fontconfig, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ppp")
include(CPack)
