# Debian's armhf: 32-bit Arm, EABI, hard-float.
set(bisestile_triplet arm-linux-gnueabihf)
set(bisestile_multiarch arm-linux-gnueabihf)
set(bisestile_processor armv7l)
set(bisestile_qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
