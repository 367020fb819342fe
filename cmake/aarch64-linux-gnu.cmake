# Cross-compiling for 64-bit Arm Linux (Debian's arm64) with Debian's cross
# toolchain (g++-aarch64-linux-gnu), against the arm64 libraries that
# multiarch installs (libgtest-dev:arm64, for the tests). What is built
# runs here under qemu-user (qemu-user-static), the tests' discovery too,
# with the loader and the libraries of multiarch (libc6:arm64): not with
# the cross toolchain's own C library, whose loader does not match them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
