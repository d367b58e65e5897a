# The release packages of one build tree: a tar.gz and a .deb for Linux on
# x86-64 and on 64-bit ARM, a zip for Windows x64, made by CPack from the
# install rules (`cpack` in the build tree, or the package presets).
# cmake --workflow --preset package makes all of them (cmake/package/all.cmake).

# The package workflows build before they package; without this, CPack would
# walk every target of the tree again before each package it makes.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The platform as the package names and `--version` say it.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(levelprof_platform windows-x64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(levelprof_platform linux-aarch64)
  set(levelprof_deb_arch arm64)
else()
  set(levelprof_platform linux-x86_64)
  set(levelprof_deb_arch amd64)
endif()

# The example decks, so a package runs something as soon as it is unpacked;
# elsewhere the main install rules put them under share/levelprof/examples.
if(WIN32)
  install(DIRECTORY examples/ DESTINATION examples)
endif()

# The README: at the top of the archive, among the system's documents in the
# .deb; on Windows a short text with CR LF line ends for Notepad and cmd.exe,
# and the manual pages as plain text beside it.
if(WIN32)
  configure_file(cmake/package/README-windows.txt ${CMAKE_CURRENT_BINARY_DIR}/package/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/README.txt DESTINATION .)
  find_program(LEVELPROF_GROFF groff)
  if(LEVELPROF_GROFF)
    set(manual_texts "")
    foreach(page levelprof levelprof-tools)
      set(text ${CMAKE_CURRENT_BINARY_DIR}/package/${page}.txt)
      add_custom_command(
        OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -DGROFF=${LEVELPROF_GROFF} -DIN=${PROJECT_SOURCE_DIR}/man/${page}.1
                -DOUT=${text} -P ${PROJECT_SOURCE_DIR}/cmake/package/manual-text.cmake
        DEPENDS man/${page}.1 cmake/package/manual-text.cmake
        VERBATIM)
      list(APPEND manual_texts ${text})
    endforeach()
    add_custom_target(levelprof_manual_text ALL DEPENDS ${manual_texts})
    install(FILES ${manual_texts} DESTINATION manual)
  else()
    message(WARNING "groff not found (apt-get install groff-base): the Windows package "
                    "will hold no manual pages")
  endif()
else()
  install(FILES README.md DESTINATION . COMPONENT top_readme)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT system_readme)
endif()

set(CPACK_PACKAGE_NAME levelprof)
set(CPACK_PACKAGE_VENDOR "levelprof")
set(CPACK_PACKAGE_CONTACT "levelprof maintainers <maintainers@levelprof.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "longitudinal level profile of a channel from a deck of fixed-column records")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME levelprof-${PROJECT_VERSION}-${levelprof_platform})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
# Generator-specific choices (the README's place, the .deb's prefix) are
# made when cpack runs, once it knows the generator.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package/generators.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  # One package each, of the components that generators.cmake chooses.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${levelprof_deb_arch})
  set(CPACK_DEBIAN_FILE_NAME levelprof_${PROJECT_VERSION}_${levelprof_deb_arch}.deb)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  # Both programs are linked statically: the package needs no library.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
endif()
include(CPack)
