# SPDX-License-Identifier: MIT
# Debian's hardening flags for optimised builds (what dpkg-buildflags gives a package): position
# independent executables, stack protector and clash protection, fortified libc calls, and a
# read-only relocation table bound at start. Debug builds stay plain: fortification needs -O,
# and the sanitizer and fuzzer builds bring their own checks.
option(QUORVEL_HARDENING "Build optimised configurations with Debian's hardening flags" ON)

if(QUORVEL_HARDENING AND NOT QUORVEL_SANITIZE AND NOT QUORVEL_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(optimised "$<NOT:$<CONFIG:Debug>>")
  add_compile_options("$<${optimised}:-fstack-protector-strong;-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # Windows probes every large stack frame itself (mingw's ___chkstk_ms), and GCC 12's clash
  # protection breaks its unwind tables there (an internal compiler error on large frames).
  if(NOT MINGW)
    add_compile_options("$<${optimised}:-fstack-clash-protection>")
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    add_compile_options("$<${optimised}:-fcf-protection>")
  endif()
  if(MINGW)
    # The PE linker has no relro and binds imports at load anyway (ASLR, DEP and high-entropy
    # addresses are its defaults); the protector's checks live in libssp, which only the
    # protector flag at the link brings in.
    add_link_options("$<${optimised}:-fstack-protector-strong>")
  else()
    add_link_options("$<${optimised}:LINKER:-z,relro;LINKER:-z,now>")
  endif()
endif()

# Two builds of one commit give the same bytes wherever they were built: the source and build
# folders do not travel into the program (assert texts, debug information).
# The build folder's own name is in the debug information too (the compile folder).
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
