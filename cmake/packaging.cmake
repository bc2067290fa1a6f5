# What is installed beside the program, and the packages made from it:
# `cmake --workflow --preset package` makes a Debian package and a .tar.gz of
# the same installed tree; `cmake --workflow --preset windows` a .zip.

if(WIN32)
  # One folder: Tarnwick.exe and twk.exe, the README, each manual page as
  # plain text (Tarnwick.txt, twk.txt) and the license.
  find_program(TARNWICK_GROFF groff REQUIRED)
  set(manual_texts)
  foreach(page Tarnwick twk)
    set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
    if(page STREQUAL "twk")
      set(source ${CMAKE_BINARY_DIR}/docs/twk.1)  # made from twk's tables
    endif()
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/${page}.txt
      COMMAND ${TARNWICK_GROFF} -man -Tascii -P-cbou ${source} > ${CMAKE_BINARY_DIR}/${page}.txt
      DEPENDS ${source}
      COMMENT "Formatting the manual page ${page}.1 as text")
    list(APPEND manual_texts ${CMAKE_BINARY_DIR}/${page}.txt)
  endforeach()
  add_custom_target(tarnwick_manual_text ALL DEPENDS ${manual_texts})
  add_dependencies(tarnwick_manual_text twk_docs_generated)
  install(FILES README.md ${manual_texts} DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(FILES man/Tarnwick.1 ${CMAKE_BINARY_DIR}/docs/twk.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Loaded by bash-completion the first time `twk` is completed.
  install(FILES ${CMAKE_BINARY_DIR}/docs/twk.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME twk)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
endif()

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick authors")
set(CPACK_PACKAGE_CONTACT "The Tarnwick authors <tarnwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "write the luma planes of UYVY video frames into one Y-only file")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick reads uncompressed video frames stored as packed UYVY 4:2:2
(8 bits per sample) from one container file or from a numbered sequence
of one-frame files, and writes their luma planes back to back into one
raw Y-only file, for quality measurement and analysis. It copies the luma
bytes exactly, reads pipes and FIFOs as well as files, and never
overwrites its input.
.
Two commands share the engine: twk, with named options, any frame size,
UYVY or YUYV input, raw, YUV4MPEG2 or PGM output and an exit status that
tells success from failure; and Tarnwick, the compatible command with
fixed positional arguments for HD (1920x1080) and SD (720x576) frames.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tarnwick-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME tarnwick-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()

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
