# Debian's mipsel: 32-bit little-endian MIPS.
set(bisestile_triplet mipsel-linux-gnu)
set(bisestile_multiarch mipsel-linux-gnu)
set(bisestile_processor mipsel)
set(bisestile_qemu qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
