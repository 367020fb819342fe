# Debian's ppc64el: 64-bit little-endian POWER.
set(bisestile_triplet powerpc64le-linux-gnu)
set(bisestile_multiarch powerpc64le-linux-gnu)
set(bisestile_processor ppc64le)
set(bisestile_qemu qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
