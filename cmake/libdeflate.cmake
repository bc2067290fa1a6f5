# libdeflate: the zlib stream and the CRC-32s of PNG output. Native builds
# link the system's (Debian: libdeflate-dev). The Windows build compiles
# Debian's source package of it, which .ci/run unpacks into the directory
# that TARNWICK_LIBDEFLATE_SOURCE_DIR names (Debian has no mingw-w64 build of
# it), as a static library so that the programs stay standalone.
set(TARNWICK_LIBDEFLATE_SOURCE_DIR "" CACHE PATH
    "libdeflate's source tree, compiled in instead of the system's library")

if(TARNWICK_LIBDEFLATE_SOURCE_DIR)
  set(libdeflate_dir ${TARNWICK_LIBDEFLATE_SOURCE_DIR})
  if(NOT EXISTS ${libdeflate_dir}/libdeflate.h)
    message(FATAL_ERROR "No libdeflate source in ${libdeflate_dir}: unpack Debian's "
                        "(apt-get source libdeflate) there, as README.md's Windows section shows.")
  endif()
  enable_language(C)
  # The compression half and the checksums, with the flags of its own Makefile.
  add_library(tarnwick_libdeflate STATIC
    ${libdeflate_dir}/lib/adler32.c
    ${libdeflate_dir}/lib/crc32.c
    ${libdeflate_dir}/lib/deflate_compress.c
    ${libdeflate_dir}/lib/utils.c
    ${libdeflate_dir}/lib/zlib_compress.c
    ${libdeflate_dir}/lib/arm/cpu_features.c
    ${libdeflate_dir}/lib/x86/cpu_features.c)
  target_include_directories(tarnwick_libdeflate SYSTEM PUBLIC ${libdeflate_dir})
  target_compile_definitions(tarnwick_libdeflate PRIVATE _ANSI_SOURCE)
  set_target_properties(tarnwick_libdeflate PROPERTIES
    C_STANDARD 99 C_EXTENSIONS OFF C_VISIBILITY_PRESET hidden)
  add_library(tarnwick::libdeflate ALIAS tarnwick_libdeflate)
else()
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
  add_library(tarnwick::libdeflate UNKNOWN IMPORTED GLOBAL)
  set_target_properties(tarnwick::libdeflate PROPERTIES
    IMPORTED_LOCATION ${LIBDEFLATE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})
endif()
