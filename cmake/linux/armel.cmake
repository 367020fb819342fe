# Debian's armel: 32-bit Arm, EABI, soft-float.
set(bisestile_triplet arm-linux-gnueabi)
set(bisestile_multiarch arm-linux-gnueabi)
set(bisestile_processor armv5te)
set(bisestile_qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
