# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # Everything under /usr: the manual pages and the changelog gzipped, the
  # README, the guides and the copyright among the system's documents.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_COMPONENTS_ALL Unspecified deb_manual deb_docs)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # Unpacked into a folder of its own, with the README, the licence and the
  # guides at its top.
  set(CPACK_COMPONENTS_ALL Unspecified manual top_docs)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
