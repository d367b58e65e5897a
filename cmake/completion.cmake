# Writes one shell's completion script of levelprof-tools, as the tool itself
# prints it:
#   cmake -DTOOL=<command, words joined by |> -DSHELL_NAME=bash|zsh -DOUT=<file> -P completion.cmake
# The file is replaced only whole, so a failed run leaves no half script.
string(REPLACE "|" ";" tool "${TOOL}")
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${tool} completion ${SHELL_NAME}
                OUTPUT_FILE ${OUT}.part
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "${tool} completion ${SHELL_NAME} failed: ${status}")
endif()
file(RENAME ${OUT}.part ${OUT})
