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

# The README, the licence and the guides (docs/): at the top of the archive, among
# the system's documents in the .deb (with the licence as its copyright file
# and the changelog); on Windows a short text with CR LF line ends for
# Notepad and cmd.exe, and the manual pages as plain text beside it. The
# README's links to docs/ hold in the archive and the zip.
# Every guide of docs/ with its pictures, so the links between them hold.
file(GLOB levelprof_guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md
     ${PROJECT_SOURCE_DIR}/docs/*.png)
if(WIN32)
  configure_file(cmake/package/README-windows.txt ${CMAKE_CURRENT_BINARY_DIR}/package/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${CMAKE_CURRENT_BINARY_DIR}/package/LICENSE.txt COPYONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/README.txt
                ${CMAKE_CURRENT_BINARY_DIR}/package/LICENSE.txt DESTINATION .)
  install(FILES ${levelprof_guides} DESTINATION docs)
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
  install(FILES README.md LICENSE DESTINATION . COMPONENT top_docs EXCLUDE_FROM_ALL)
  install(FILES ${levelprof_guides} DESTINATION docs COMPONENT top_docs EXCLUDE_FROM_ALL)
  # The .deb: the manual pages and the changelog compressed as the
  # distribution keeps them (gzip -n: no name or time inside, so the same
  # sources give the same package).
  find_program(LEVELPROF_GZIP gzip REQUIRED)
  set(gz_dir ${CMAKE_CURRENT_BINARY_DIR}/package/gz)
  set(gz_files "")
  foreach(source man/levelprof.1 man/levelprof-tools.1 cmake/package/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(
      OUTPUT ${gz_dir}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${gz_dir}/${name}
      COMMAND ${LEVELPROF_GZIP} -9nf ${gz_dir}/${name}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND gz_files ${gz_dir}/${name}.gz)
  endforeach()
  add_custom_target(levelprof_gz ALL DEPENDS ${gz_files})
  install(FILES ${gz_dir}/levelprof.1.gz ${gz_dir}/levelprof-tools.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT deb_manual EXCLUDE_FROM_ALL)
  install(FILES README.md ${gz_dir}/changelog.gz cmake/package/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb_docs EXCLUDE_FROM_ALL)
  install(FILES ${levelprof_guides} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
          COMPONENT deb_docs EXCLUDE_FROM_ALL)
  install(FILES cmake/package/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME levelprof COMPONENT deb_docs EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME levelprof)
set(CPACK_PACKAGE_VENDOR "levelprof")
set(CPACK_PACKAGE_CONTACT "levelprof maintainers <maintainers@levelprof.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "longitudinal level profile of a channel from a deck of fixed-column records")
set(CPACK_PACKAGE_DESCRIPTION
    "levelprof reads a deck of fixed-column text records (cross-sections, grain\n\
points, boundaries with target levels), computes the level profile of a river\n\
or channel reach by reach in single precision, and writes a fixed-column\n\
report, the same bytes on every machine. levelprof-tools checks, exports,\n\
plots, imports, fixes, compares and runs decks.")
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
