# Debian's i386: 32-bit x86.
set(bisestile_triplet i686-linux-gnu)
set(bisestile_multiarch i386-linux-gnu)
set(bisestile_processor i686)
set(bisestile_qemu qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
