# The demo: make a moving HD test pattern, store it as one container file and
# as a numbered sequence, convert both with Tarnwick, check that the two
# outputs agree, and write the first and last planes as PGM pictures.
#
# cmake -DTARNWICK=<binary> -DTEST_PATTERN=<binary> -DWORK_DIR=<dir> -P run_demo.cmake
set(frames 10)
set(header 1024)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/sequence")

function(run_checked)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status
                  ERROR_VARIABLE messages)
  set(last_status "${status}" PARENT_SCOPE)
  set(last_messages "${messages}" PARENT_SCOPE)
endfunction()

message(STATUS "Making ${frames} HD frames of a moving test pattern with ${header}-byte headers")
run_checked("${TEST_PATTERN}" clip ${frames} ${header} clip.uyvy sequence/clip_ .uyvy 7)
if(NOT last_status EQUAL 0)
  message(FATAL_ERROR "test_pattern failed: ${last_messages}")
endif()

# Every conversion ends through its documented stop, status 1: the short read
# after the last frame of a file, or the first missing number of a sequence.
run_checked("${TARNWICK}" clip .uyvy from_container.y 1 0 ${header})
if(NOT last_status EQUAL 1 OR NOT last_messages MATCHES "fread failed on clip.uyvy\n$")
  message(FATAL_ERROR "container conversion did not end as expected:\n${last_messages}")
endif()
run_checked("${TARNWICK}" sequence/clip_ .uyvy from_sequence.y 1 0 ${header} 1 7)
if(NOT last_status EQUAL 1 OR NOT last_messages MATCHES "Could not open sequence/clip_00000${frames}.uyvy\n$")
  message(FATAL_ERROR "sequence conversion did not end as expected:\n${last_messages}")
endif()

file(SIZE "${WORK_DIR}/from_container.y" size)
math(EXPR expected "${frames} * 1920 * 1080")
if(NOT size EQUAL expected)
  message(FATAL_ERROR "from_container.y holds ${size} bytes, expected ${expected}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files from_container.y from_sequence.y
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the container and sequence outputs differ")
endif()
message(STATUS "Both storage modes gave the same ${frames} Y planes (${size} bytes)")

math(EXPR last "${frames} - 1")
foreach(plane 0 ${last})
  run_checked("${TEST_PATTERN}" pgm from_container.y 1920 1080 ${plane} plane_${plane}.pgm)
  if(NOT last_status EQUAL 0)
    message(FATAL_ERROR "writing plane_${plane}.pgm failed: ${last_messages}")
  endif()
  message(STATUS "Picture of plane ${plane}: ${WORK_DIR}/plane_${plane}.pgm")
endforeach()
