# Read by cpack for each generator: which sets of installed files go into
# which package.
# - DEB: the program and its manual page, with Debian's copyright and
#   changelog, under /usr.
# - TGZ, ZIP: the program (and its manual page) with the licence and the
#   README, to unpack anywhere, into a folder of their own.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL programma debian)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_COMPONENTS_ALL programma portatile)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
