# Run at every build (cmake -P): writes the source revision into OUT, but
# only when it changed, so an unchanged checkout rebuilds nothing. A tree
# that is no git checkout (an unpacked source archive) gets an empty one.
#   cmake -DSOURCE_DIR=... -DOUT=... -P cmake/revision.cmake
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --tags --always --dirty
    OUTPUT_VARIABLE revision
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed
    ERROR_QUIET)
  if(failed)
    set(revision "")
  endif()
endif()
set(text "// Written by cmake/revision.cmake at build time.\n#define LEVELPROF_REVISION \"${revision}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
