# SPDX-License-Identifier: MIT
# Cross builds for 64-bit Windows with Debian's mingw-w64. The -posix compilers, because
# std::thread (the host lookup's worker) needs their thread model. Libraries, headers and CMake
# packages come only from the cross prefixes: mingw's own, and the cross-built Qt, whose prefix
# is QUORVEL_QT_MINGW in the environment (tools/windows/build_qt.sh's cache by default). The
# environment, not a cache variable, so CMake's own test projects see the same list.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TRIPLE}-windres)

if(DEFINED ENV{QUORVEL_QT_MINGW})
  set(QUORVEL_QT_MINGW_PREFIX $ENV{QUORVEL_QT_MINGW})
else()
  set(QUORVEL_QT_MINGW_PREFIX /var/cache/quorvel/qt6-mingw)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TRIPLE} ${QUORVEL_QT_MINGW_PREFIX})
# The host's programs (moc, rcc, uic of the same Qt version) run here; nothing else of the
# host's may be found.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
