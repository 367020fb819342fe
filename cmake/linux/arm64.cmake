# Debian's arm64: 64-bit Arm.
set(bisestile_triplet aarch64-linux-gnu)
set(bisestile_multiarch aarch64-linux-gnu)
set(bisestile_processor aarch64)
set(bisestile_qemu qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
