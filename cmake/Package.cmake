# SPDX-License-Identifier: GPL-3.0-or-later
# `make package`: a Debian package through CPack. Its dependencies are the packages of the
# shared libraries the program links (dpkg-shlibdeps), the sound theme whose "bell" the beep
# plays, and the fonts that stand in for the ones the layouts were designed with.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessiro)
# All four parts: the version block's FileVersion.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brenmoor)
set(CPACK_PACKAGE_CONTACT "Brenmoor <author@tessiro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "count-down window for the last seconds of an online auction")
set(CPACK_PACKAGE_DESCRIPTION
  "Tessiro shows a small window that stays in front of the web browser
and counts down the time left in an online auction, so that a bid can be
placed in its closing seconds. It is synchronised by hand to the instant
the auction page is reloaded, and beeps over the last ten seconds. It
talks to no network.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.tessiro.example/bidding-timer)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The beep opens libcanberra at run time, where dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "sound-theme-freedesktop, fonts-liberation, libcanberra0 (>= 0.30)")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
