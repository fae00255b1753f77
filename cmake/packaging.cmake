# The Debian package of the Linux build: `cpack -G DEB` in the build folder
# makes pagevane_<version>_amd64.deb with both programs, the desktop entry
# and the icon; dpkg-shlibdeps declares the libraries they need.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pagevane)
set(CPACK_PACKAGE_VENDOR Pagevane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch TIFF to PDF converter")
set(CPACK_PACKAGE_DESCRIPTION "Converts TIFF files (one or many pages, any of the usual codings) to PDF, \
one PDF per TIFF or joined into one: the desktop program pagevane and the command line pagevane-convert.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pagevane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs Qt's platform plugins, which no library links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_STRIP_FILES ON)
include(CPack)
