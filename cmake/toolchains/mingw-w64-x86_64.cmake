# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads), whose long double is the
# same 80-bit extended type as gcc's on Linux. Test programs run under Wine through ctest.
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DPANOLOT_WITH_QT=OFF -DPANOLOT_GTEST_SOURCE_DIR=/usr/src/googletest

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PANOLOT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PANOLOT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PANOLOT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PANOLOT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PANOLOT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc, winpthread) linked in: the programs need no DLLs
# beside them, under Wine or on a real Windows machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 package keeps its loader out of the search path.
find_program(PANOLOT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PANOLOT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PANOLOT_WINE}")
endif()
