# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # Everything under /usr, the README among the system's documents.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_COMPONENTS_ALL Unspecified system_readme)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # Unpacked into a folder of its own, with the README at its top.
  set(CPACK_COMPONENTS_ALL Unspecified top_readme)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
