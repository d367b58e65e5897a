# Writes the text of IN as the C++ string constant levelprof::tools::NAME
# into OUT, a raw string literal: the text stays readable in its own file.
file(READ "${IN}" text)
set(delimiter "embedded")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's delimiter )${delimiter}\"")
endif()
file(WRITE "${OUT}"
  "// Made from ${IN} at build time; edit that file.\n"
  "namespace levelprof::tools {\n"
  "extern const char* const ${NAME};\n"
  "const char* const ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n"
  "}  // namespace levelprof::tools\n")
