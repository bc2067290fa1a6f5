# Runs inside CPack on the staged tree of each package, before it is packed.
# The Debian package gets what Debian policy asks of a package: the manual
# pages and a changelog compressed with gzip -9n (no name or time stamp inside,
# so the bytes are reproducible), and the license as
# /usr/share/doc/tarnwick/copyright. The .tar.gz keeps the tree as
# `cmake --install` lays it out.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share")
set(doc "${root}/doc/tarnwick")

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

gzip_in_place("${root}/man/man1/Tarnwick.1")
gzip_in_place("${root}/man/man1/twk.1")
file(RENAME "${doc}/LICENSE" "${doc}/copyright")
file(WRITE "${doc}/changelog"
  "tarnwick (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_TARNWICK_RELEASE_DATE}\n")
gzip_in_place("${doc}/changelog")
