# Packages made by `cmake --workflow --preset package`: a Debian package and a
# .tar.gz of the same installed tree.

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick authors")
set(CPACK_PACKAGE_CONTACT "The Tarnwick authors <tarnwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "write the luma planes of UYVY video frames into one Y-only file")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick reads uncompressed video frames stored as packed UYVY 4:2:2
(8 bits per sample), in HD (1920x1080) or SD (720x576) size, from one
container file or from a numbered sequence of one-frame files, and writes
their luma planes back to back into one raw Y-only file, for quality
measurement and analysis. It copies the luma bytes exactly, reads pipes
and FIFOs as well as files, and never overwrites its input.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME tarnwick-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

# Debian: tarnwick_<version>_<arch>.deb, dependencies computed by
# dpkg-shlibdeps, and the documentation laid out as Debian policy asks
# (done per package by the staging script below).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
# The date of this version's changelog entry (RFC 5322), fixed so that the
# package's bytes do not depend on the day it is built.
set(CPACK_TARNWICK_RELEASE_DATE "Tue, 15 Dec 2026 00:00:00 +0000")

include(CPack)
