# Install rules (program, launcher, icons, AppStream metainfo, man page) and the Debian package.
include(GNUInstallDirs)

# The project version is the one the program, the man page and the package report.
target_compile_definitions(quorvel PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")

set(QUORVEL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUORVEL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QUORVEL_METAINFO io.github.quorvel.Quorvel.metainfo.xml)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORVEL_PACKAGING_DIR}/quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUORVEL_PACKAGING_DIR}/${QUORVEL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUORVEL_PACKAGING_DIR}/icons/quorvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${QUORVEL_ICON_SIZES})
  install(FILES ${QUORVEL_PACKAGING_DIR}/icons/${size}/quorvel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# The built-in cell font is Terminus Font, whose licence travels with every copy.
install(FILES ${PROJECT_SOURCE_DIR}/src/render/cell_font_data.LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME cell-font-OFL.txt)

# Debian keeps man pages compressed; -n leaves the time stamp out, so two builds give one file.
# The page's date honours SOURCE_DATE_EPOCH.
string(TIMESTAMP QUORVEL_MAN_DATE "%Y-%m-%d" UTC)
configure_file(${QUORVEL_PACKAGING_DIR}/quorvel.1.in ${PROJECT_BINARY_DIR}/quorvel.1 @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/quorvel.1.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/quorvel.1
  DEPENDS ${PROJECT_BINARY_DIR}/quorvel.1 VERBATIM)
add_custom_target(quorvel_man ALL DEPENDS ${PROJECT_BINARY_DIR}/quorvel.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(QUORVEL_PACKAGE_MAINTAINER "Quorvel developers <quorvel@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORVEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal with a graphics overlay for a computer on a serial line")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/quorvel/quorvel")
# The libraries come from the program's own links; the cell font is compiled in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The file transfer window runs lrzsz's programs for XMODEM, YMODEM and ZMODEM.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS lrzsz)
# CPack puts the summary first and indents the lines; an empty line becomes the " ." break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvel is a desktop terminal for a small computer, such as a BASIC board,
attached by a serial line (UART, USB serial adapter or pseudo-terminal).
It shows an 80x24 text screen that follows a subset of the VT100 and
ECMA-48 escape sequences, with a transparent graphics overlay on which the
peer draws lines, arcs and fills through simple text commands.

It uploads text and BASIC files paced by the peer's echo, logs what
reaches the screen to a file, shows the screen as selectable text and
lists every escape sequence and graphics command received with its verdict.")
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
  else()
    set(QUORVEL_PACKAGE_SKIP "dpkg-shlibdeps is not installed (dpkg-dev): no package is built")
  endif()
  foreach(name test_command_line test_package)
    add_executable(${name} tests/packaging/${name}.cpp tests/support/test_main.cpp)
    target_link_libraries(${name} PRIVATE quorvel_test_support)
    add_dependencies(${name} quorvel)
    target_compile_definitions(${name} PRIVATE QUORVEL_PROGRAM="$<TARGET_FILE:quorvel>"
      QUORVEL_PACKAGE_DIR="${QUORVEL_PACKAGE_DIR}" QUORVEL_PACKAGE_SKIP="${QUORVEL_PACKAGE_SKIP}")
  endforeach()
  gtest_discover_tests(test_command_line
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS integration RUN_SERIAL TRUE TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(test_package
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS integration RUN_SERIAL TRUE TIMEOUT 300
    FIXTURES_REQUIRED quorvel_package DISCOVERY_TIMEOUT 60)
endif()
