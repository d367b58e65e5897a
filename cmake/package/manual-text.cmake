# A manual page as plain text with CR LF line ends, for the Windows package:
#   cmake -DGROFF=groff -DIN=man/levelprof.1 -DOUT=levelprof.txt -P manual-text.cmake
# -P-cbou: no overstrike or colour sequences, only characters a text editor
# shows as they are.
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-cbou ${IN}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "groff could not format ${IN}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
