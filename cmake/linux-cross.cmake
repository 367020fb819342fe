# Cross-compiling for Linux on another of Debian's architectures, with
# Debian's cross toolchain (crossbuild-essential-ARCH), included by the
# architecture's own file in cmake/linux/, which names:
# - bisestile_triplet: the toolchain's prefix, as in aarch64-linux-gnu-g++;
# - bisestile_multiarch: the architecture's multiarch folder, where
#   libgtest-dev:ARCH puts GoogleTest, for the tests;
# - bisestile_processor: CMAKE_SYSTEM_PROCESSOR;
# - bisestile_qemu: qemu-user's emulator for it (qemu-user-static).
#
# The program and the tests are linked against the toolchain's own C and
# C++ libraries, in /usr/TRIPLET, and run under qemu-user with one loader
# and its libraries, never a loader of one with the libraries of the other
# (that leaves a forked child spinning before its exec):
# - where the architecture's C library is installed through multiarch
#   (libc6:ARCH), that one's, which the loader of a program finds as it
#   would on that architecture;
# - elsewhere the toolchain's own, from /usr/TRIPLET (qemu-user's -L, and
#   QEMU_LD_PREFIX=/usr/TRIPLET for the programs the tests start, which
#   the kernel hands to qemu-user through binfmt_misc).
# A multiarch libc6 must have this machine's version, which the archive
# does not give every architecture: the toolchain's own need nothing.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${bisestile_processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${bisestile_multiarch})

set(CMAKE_C_COMPILER ${bisestile_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${bisestile_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${bisestile_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if(EXISTS /usr/lib/${bisestile_multiarch}/libc.so.6)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${bisestile_qemu})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${bisestile_qemu} -L /usr/${bisestile_triplet})
endif()
