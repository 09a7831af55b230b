# The Debian package of the installed programs, through CPack: one package
# zelmconv_VERSION_ARCH.deb, its dependencies found by dpkg-shlibdeps, the
# binaries stripped. tools/build-package configures the build for it. The
# Windows build makes a ZIP archive instead (cpack -G ZIP).
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME zelmconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  # zelmconv-VERSION-win64.zip: the three programs with a README.txt of
  # their own, the guide and the licence, to be unpacked anywhere; the
  # programs go into the Zelm directory. It is packed from the
  # windows-package preset's build (tools/release, tools/windows-tests).
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zelmconv-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Its members in the order of their names, whatever directory it is built in.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ZelmSortedZip.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_PACKAGE_VENDOR "the zelmconv authors")
set(CPACK_PACKAGE_CONTACT "the zelmconv authors <zelmconv@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of ZELMORA test packets from {2.0x} to {2.10 beta 2}")
set(CPACK_PACKAGE_DESCRIPTION
"zelmconv converts one test packet of the ZELMORA testing package from the
layout of versions 2.00 beta 2, 2.01 beta 3 and 2.02 beta 1 to the layout
of version 2.10 beta 2, without losing a question or a mark. It writes the
files and prints the report of the converter that once ran under MS-DOS,
byte for byte; its texts are in Russian. zelmview shows what a packet,
test or marks file holds in either layout, checks it, and compares an old
packet with its converted packet. zelmbatch converts every packet of a
Zelm directory in one go, the same files byte for byte, and reports in
Russian what it converted, skipped or could not convert, and why.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
