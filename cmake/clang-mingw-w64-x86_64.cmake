# Cross-build for 64-bit Windows with Debian's clang and lld against the
# MinGW-w64 headers and libraries of the GCC toolchain (posix thread model):
# the second compiler that CI builds everything with, warnings as errors.
# The tests run from the GCC build (mingw-w64-x86_64.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TV_MINGW})
set(CMAKE_CXX_COMPILER_TARGET ${TV_MINGW})
set(CMAKE_RC_COMPILER ${TV_MINGW}-windres)
set(CMAKE_SYSROOT /usr/${TV_MINGW})

# Debian keeps GCC's MinGW runtime in a directory named after its thread
# model ("12-posix"), which clang does not take for a GCC version: it is
# named here, the newest one there is. Emulated thread-local storage as GCC
# uses it, so thread-locals of the C++ library's headers (std::call_once)
# mean the same in our code as in the library.
file(GLOB TV_GCC_DIRS /usr/lib/gcc/${TV_MINGW}/*-posix)
list(SORT TV_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET TV_GCC_DIRS 0 TV_GCC_DIR)
set(TV_CXX_HEADERS ${TV_GCC_DIR}/include/c++)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${TV_CXX_HEADERS} ${TV_CXX_HEADERS}/${TV_MINGW} ${TV_CXX_HEADERS}/backward)
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls")
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread -L${TV_GCC_DIR}")

set(CMAKE_FIND_ROOT_PATH /usr/${TV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
