# Cross-builds the engine and verdalune-dict for 64-bit Windows with
# mingw-w64 (Debian: g++-mingw-w64-x86-64-posix), without the program:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DVERDALUNE_GUI=OFF -DVERDALUNE_BENCH=OFF -DVERDALUNE_GTEST_SOURCE=/usr/src/googletest
# The results run on Windows, or here under Wine (tests: ctest runs them
# through CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX threads flavour: std::thread and std::mutex need it.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own libraries go into each program, so it runs without
# mingw's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VERDALUNE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(VERDALUNE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VERDALUNE_WINE})
endif()
