# The build tree of `cmake --workflow --preset package`: its one target makes
# the packages of the three platforms, each in its own build tree through
# its own workflow, in a tree of its own that builds the two programs and no
# test (build/package-linux-x86_64, build/package-linux-aarch64,
# build/package-windows-x64), then gathers them in build/packages with
# SHA256SUMS.
set(levelprof_package_workflows package-linux-x86_64 package-linux-aarch64 package-windows-x64)
set(steps "")
foreach(workflow IN LISTS levelprof_package_workflows)
  # Each workflow runs its own build: an outer make's job server is not
  # handed down.
  list(APPEND steps COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
       --unset=MAKELEVEL ${CMAKE_COMMAND} --workflow --preset ${workflow})
endforeach()
add_custom_target(packages ALL
  ${steps}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/cmake/package/gather.cmake
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  USES_TERMINAL
  VERBATIM)
