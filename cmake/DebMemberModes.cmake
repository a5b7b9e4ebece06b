# SPDX-License-Identifier: MIT
# Run by cpack after it made the .deb: the ar archive's members carry the mode of the files cpack
# wrote, which follows the builder's umask. Each member's header gets Debian's 0644, in place.
find_program(DD_PROGRAM dd REQUIRED)
foreach(deb ${CPACK_PACKAGE_FILES})
  file(SIZE ${deb} size)
  file(READ ${deb} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  # A member's 60-byte header: name, time, owner, group, mode (8 bytes at 40), size (10 at 48).
  set(at 8)
  while(at LESS size)
    file(READ ${deb} header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${at}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      math(EXPR seek "${at} + 40")
      execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "100644  "
                      COMMAND ${DD_PROGRAM} of=${deb} bs=1 seek=${seek} conv=notrunc status=none
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # Members start at even offsets.
    math(EXPR at "${at} + 60 + ${length} + (${length} % 2)")
  endwhile()
endforeach()
