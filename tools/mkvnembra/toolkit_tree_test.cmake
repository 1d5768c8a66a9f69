# Prints the generated toolkit resource file with vrdump and compares the
# tree with the expected one.
# -DVRDUMP: the program; -DFILE: the generated file; -DEXPECTED: the
# expected print; -DWORK: a directory of its own for a differing print;
# -DNAME: the file's name in the first line (vnembra5.vr when not given).
execute_process(COMMAND "${VRDUMP}" "${FILE}" RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vrdump ${FILE} failed (${status}): ${errors}")
endif()
# The first line names the file by its path, which depends on the build
# directory.
if(NOT NAME)
  set(NAME vnembra5.vr)
endif()
string(REGEX REPLACE "^[^\n]*: " "${NAME}: " printed "${printed}")
# The looks' pictures are compared by their entries, not their bytes: below
# "vlaf", lines deeper than its sets' entries are left out.
string(FIND "${printed}" "\n  vlaf " start)
if(start GREATER -1)
  math(EXPR start "${start} + 1")
  string(SUBSTRING "${printed}" ${start} -1 rest)
  string(REGEX MATCH "^[^\n]*\n(    [^\n]*\n)*" block "${rest}")
  string(LENGTH "${block}" length)
  string(SUBSTRING "${rest}" ${length} -1 after)
  string(SUBSTRING "${printed}" 0 ${start} before)
  string(REGEX REPLACE "\n        [^\n]*" "" block "\n${block}")
  string(SUBSTRING "${block}" 1 -1 block)
  set(printed "${before}${block}${after}")
endif()
file(READ "${EXPECTED}" expected)
if(NOT printed STREQUAL expected)
  file(MAKE_DIRECTORY "${WORK}")
  file(WRITE "${WORK}/printed.txt" "${printed}")
  execute_process(COMMAND diff -u "${EXPECTED}" "${WORK}/printed.txt" OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "${NAME} holds other than expected:\n${difference}")
endif()
