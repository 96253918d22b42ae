# SPDX-License-Identifier: GPL-3.0-or-later
# What `make install` puts on the system: the program, its desktop entry, its icon in the
# hicolor theme, its AppStream metadata, its manual page, its copyright file and its changelog.
# Paths from GNUInstallDirs, so that CMAKE_INSTALL_PREFIX and DESTDIR are honoured.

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

# Installs source compressed into destination, as Debian keeps manual pages and changelogs; -n
# leaves the time out, so the bytes do not change. GZIP is found in cmake/Dependencies.cmake.
function(tessiro_install_compressed source destination)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${source})
  string(MAKE_C_IDENTIFIER ${source} name)
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${copy}
    COMMAND ${GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  add_custom_target(tessiro_${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

tessiro_install_compressed(doc/tessiro.1 ${CMAKE_INSTALL_MANDIR}/man1)

# The licence as a machine-readable copyright file, and the changelog, where Debian looks for
# them. The package is native (its version has no Debian revision), so the changelog is
# changelog.gz.
set(TESSIRO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tessiro)
install(FILES debian/copyright DESTINATION ${TESSIRO_DOC_DIR})
tessiro_install_compressed(debian/changelog ${TESSIRO_DOC_DIR})
