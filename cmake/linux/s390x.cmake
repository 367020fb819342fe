# Debian's s390x: 64-bit IBM Z, big-endian.
set(bisestile_triplet s390x-linux-gnu)
set(bisestile_multiarch s390x-linux-gnu)
set(bisestile_processor s390x)
set(bisestile_qemu qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
