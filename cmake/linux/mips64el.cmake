# Debian's mips64el: 64-bit little-endian MIPS.
set(bisestile_triplet mips64el-linux-gnuabi64)
set(bisestile_multiarch mips64el-linux-gnuabi64)
set(bisestile_processor mips64)
set(bisestile_qemu qemu-mips64el-static)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
