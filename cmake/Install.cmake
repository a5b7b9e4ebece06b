# SPDX-License-Identifier: MIT
# Install rules (program, launcher, icons, AppStream metainfo, man page, documentation) and the
# Debian package.
include(GNUInstallDirs)

# Dates in what the package holds (the man page, the archive's times) are those of the last
# commit unless SOURCE_DATE_EPOCH says otherwise, so two builds of one commit give one package.
function(quorvel_source_date_epoch out)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
      set(epoch "")
    endif()
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
quorvel_source_date_epoch(QUORVEL_SOURCE_DATE_EPOCH)
if(QUORVEL_SOURCE_DATE_EPOCH AND "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${QUORVEL_SOURCE_DATE_EPOCH})
endif()

# The project version is the one the program, the man page and the package report.
target_compile_definitions(quorvel PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")

set(QUORVEL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUORVEL_ICON_SIZES 16 22 24 32 48 64 128 256)
# The AppStream id names the launcher and the metainfo alike.
set(QUORVEL_APP_ID io.github.quorvel.Quorvel)
set(QUORVEL_METAINFO ${QUORVEL_APP_ID}.metainfo.xml)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also loses the compilers' notes, as Debian's dh_strip does.
find_program(OBJCOPY_PROGRAM NAMES ${CMAKE_OBJCOPY} objcopy)
if(OBJCOPY_PROGRAM)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${OBJCOPY_PROGRAM}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endif()
install(FILES ${QUORVEL_PACKAGING_DIR}/${QUORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUORVEL_PACKAGING_DIR}/${QUORVEL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUORVEL_PACKAGING_DIR}/icons/quorvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${QUORVEL_ICON_SIZES})
  install(FILES ${QUORVEL_PACKAGING_DIR}/icons/${size}/quorvel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(QUORVEL_PACKAGE_MAINTAINER "Quorvel developers <quorvel@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")
set(QUORVEL_HOMEPAGE "https://github.com/quorvel/quorvel")

# Debian keeps man pages and longer documents compressed; -n leaves the time stamp out, so two
# builds give one file.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(quorvel_install_gzipped source name destination)
  set(packed ${PROJECT_BINARY_DIR}/packed/${name}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PROJECT_BINARY_DIR}/packed/${name}
    COMMAND ${GZIP_PROGRAM} -9nf ${PROJECT_BINARY_DIR}/packed/${name}
    DEPENDS ${source} VERBATIM)
  add_custom_target(quorvel_packed_${name} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${destination})
endfunction()

# The page's date honours SOURCE_DATE_EPOCH.
string(TIMESTAMP QUORVEL_MAN_DATE "%Y-%m-%d" UTC)
configure_file(${QUORVEL_PACKAGING_DIR}/quorvel.1.in ${PROJECT_BINARY_DIR}/quorvel.1 @ONLY)
quorvel_install_gzipped(${PROJECT_BINARY_DIR}/quorvel.1 quorvel.1 ${CMAKE_INSTALL_MANDIR}/man1)

# The documentation: the README (keys, graphics command language, network ports), the BASIC
# examples, the changelog, and the copyright file that covers our code and the cell font.
set(QUORVEL_CELL_FONT_DATA src/render/cell_font_data.cpp)
set(QUORVEL_CELL_FONT_LICENSE src/render/cell_font_data.LICENSE)
quorvel_install_gzipped(${PROJECT_SOURCE_DIR}/README.md README.md ${CMAKE_INSTALL_DOCDIR})
quorvel_install_gzipped(${QUORVEL_PACKAGING_DIR}/changelog changelog ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The pictures the README shows, where its links lead from beside it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png ${PROJECT_SOURCE_DIR}/docs/codepage.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# A licence text as a paragraph of the machine-readable copyright format: from the line that
# begins with start on, each line indented by one blank, an empty line written as " .".
function(quorvel_copyright_text file start out)
  file(READ ${file} text)
  string(FIND "${text}" "${start}" at)
  string(SUBSTRING "${text}" ${at} -1 text)
  string(STRIP "${text}" text)
  string(REPLACE "\n" "\n " text " ${text}")
  string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
quorvel_copyright_text(${PROJECT_SOURCE_DIR}/LICENSE "Permission is hereby granted" QUORVEL_MIT_TEXT)
quorvel_copyright_text(${PROJECT_SOURCE_DIR}/${QUORVEL_CELL_FONT_LICENSE} "SIL OPEN FONT LICENSE" QUORVEL_OFL_TEXT)
set(QUORVEL_CELL_FONT_FILES "${QUORVEL_CELL_FONT_DATA} ${QUORVEL_CELL_FONT_LICENSE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/${QUORVEL_CELL_FONT_LICENSE})
configure_file(${QUORVEL_PACKAGING_DIR}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The lintian tags this package carries on purpose, each with its reason.
install(FILES ${QUORVEL_PACKAGING_DIR}/quorvel.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORVEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal with a graphics overlay for a computer on a serial line")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The modes the package holds are Debian's, whatever the builder's umask: the folders the install
# makes are 0755 (asked for here, and set again before packing, since mkdir masks what is asked;
# the files' modes are set by the install rules), and the archive's members are 0644 (cpack would
# take them from the umask).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebFolderModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebMemberModes.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVEL_HOMEPAGE})
# The libraries come from the program's own links; the cell font is compiled in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The file transfer window runs lrzsz's programs for XMODEM, YMODEM and ZMODEM.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS lrzsz)
# ser2net shares a board's port over the network; ttyrec's tools play and time recordings.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ser2net, ttyrec")
# CPack puts the summary first and indents the lines; an empty line becomes the " ." break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvel is a desktop terminal for a small computer, such as a BASIC board,
attached by a serial line (UART, USB serial adapter or pseudo-terminal).
It shows an 80x24 text screen that follows a subset of the VT100 and
ECMA-48 escape sequences, with a transparent graphics overlay on which the
peer draws lines, arcs and fills through simple text commands.

It uploads text and BASIC files paced by the peer's echo, logs what
reaches the screen to a file, shows the screen as selectable text and
lists every escape sequence and graphics command received with its verdict.")
# cpack runs long after the configure step: it takes the date of the commit it packs then.
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake.in ${PROJECT_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)
include(CPack)

# The command line and the package, tested as a user meets them: the real program in its own
# process, and the .deb that cpack makes, built once per test run by the package_build test.
if(QUORVEL_TESTS)
  target_compile_definitions(quorvel_test_support PUBLIC QUORVEL_VERSION="${PROJECT_VERSION}")
  set(QUORVEL_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package-test)
  find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
  set(QUORVEL_PACKAGE_SKIP "")
  if(DPKG_SHLIBDEPS_PROGRAM)
    add_test(NAME package_build COMMAND ${CMAKE_COMMAND}
      -DCPACK=${CMAKE_CPACK_COMMAND} -DCONFIG=${PROJECT_BINARY_DIR}/CPackConfig.cmake
      -DOUT=${QUORVEL_PACKAGE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/PackageForTest.cmake)
    set_tests_properties(package_build PROPERTIES FIXTURES_SETUP quorvel_package
      LABELS integration RUN_SERIAL TRUE TIMEOUT 600)
    # Two builds from nothing, at two paths, give the same package (a program build twice).
    find_program(GIT_PROGRAM git)
    if(GIT_PROGRAM AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
      add_test(NAME Package.TwoBuildsFromNothingAreTheSameBytes
               COMMAND ${PROJECT_SOURCE_DIR}/tools/check_reproducible.sh)
      set_tests_properties(Package.TwoBuildsFromNothingAreTheSameBytes PROPERTIES
        LABELS integration RUN_SERIAL TRUE TIMEOUT 1800)
    endif()
  else()
    set(QUORVEL_PACKAGE_SKIP "dpkg-shlibdeps is not installed (dpkg-dev): no package is built")
  endif()
  foreach(name test_command_line test_package)
    add_executable(${name} tests/packaging/${name}.cpp tests/support/test_main.cpp)
    target_link_libraries(${name} PRIVATE quorvel_test_support)
    add_dependencies(${name} quorvel)
    target_compile_definitions(${name} PRIVATE QUORVEL_PROGRAM="$<TARGET_FILE:quorvel>"
      QUORVEL_PACKAGE_DIR="${QUORVEL_PACKAGE_DIR}" QUORVEL_PACKAGE_SKIP="${QUORVEL_PACKAGE_SKIP}"
      QUORVEL_CPACK="${CMAKE_CPACK_COMMAND}" QUORVEL_CPACK_CONFIG="${PROJECT_BINARY_DIR}/CPackConfig.cmake")
  endforeach()
  gtest_discover_tests(test_command_line
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS integration RUN_SERIAL TRUE TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(test_package
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS integration RUN_SERIAL TRUE TIMEOUT 300
    FIXTURES_REQUIRED quorvel_package DISCOVERY_TIMEOUT 60)
endif()
