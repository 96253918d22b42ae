# What `make install` puts on the system: the program, its desktop entry, its icon in the
# hicolor theme, its AppStream metadata and its manual page. Paths from GNUInstallDirs, so that
# CMAKE_INSTALL_PREFIX and DESTDIR are honoured.

include(GNUInstallDirs)

# The reverse-DNS name under the reserved example domain that ties the desktop entry, the icon
# and the metadata together.
set(TESSIRO_APP_ID example.tessiro.Tessiro)

install(TARGETS tessiro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/${TESSIRO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/${TESSIRO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The sizes tools/make-artwork draws.
set(TESSIRO_ICON_SIZES 16 22 24 32 48 64 128 256)
foreach(size IN LISTS TESSIRO_ICON_SIZES)
  install(FILES resources/icons/Tessiro-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${TESSIRO_APP_ID}.png)
endforeach()
install(FILES resources/icons/Tessiro.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${TESSIRO_APP_ID}.svg)

# Manual pages are installed compressed; -n leaves the time out, so the bytes do not change.
find_program(GZIP gzip REQUIRED)
set(TESSIRO_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/doc/tessiro.1)
add_custom_command(
  OUTPUT ${TESSIRO_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/tessiro.1 ${TESSIRO_MAN_PAGE}
  COMMAND ${GZIP} -9nf ${TESSIRO_MAN_PAGE}
  DEPENDS doc/tessiro.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(tessiro_man_page ALL DEPENDS ${TESSIRO_MAN_PAGE}.gz)
install(FILES ${TESSIRO_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
