# Fails when a test of the build tree BINARY_DIR has a name that is not fit
# to read or to choose with ctest -R: a parameter's raw bytes ("112-byte
# object <B4-5B ...>", pointers that change with every build), an absolute
# path of the machine that built it, or a GetParam() suffix.
#   cmake -DCTEST=... -DBINARY_DIR=... -P readable_names.cmake
execute_process(COMMAND ${CTEST} --test-dir ${BINARY_DIR} -N
                OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed:\n${listed}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(count 0)
set(bad "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *Test +#[0-9]+: (.*)$")
    set(name "${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    if(name MATCHES "GetParam|-byte object|#|<|/tmp/|/work/|/home/")
      string(APPEND bad "  ${name}\n")
    endif()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no test")
endif()
if(bad)
  message(FATAL_ERROR "test names that cannot be read or chosen by name:\n${bad}")
endif()
message(STATUS "${count} test names, all readable")
