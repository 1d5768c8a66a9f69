# Prints the generated toolkit resource file with vrdump and compares the
# tree with the expected one.
# -DVRDUMP: the program; -DFILE: the generated file; -DEXPECTED: the
# expected print; -DWORK: a directory of its own for a differing print.
execute_process(COMMAND "${VRDUMP}" "${FILE}" RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vrdump ${FILE} failed (${status}): ${errors}")
endif()
# The first line names the file by its path, which depends on the build
# directory.
string(REGEX REPLACE "^[^\n]*: " "vnembra5.vr: " printed "${printed}")
file(READ "${EXPECTED}" expected)
if(NOT printed STREQUAL expected)
  file(MAKE_DIRECTORY "${WORK}")
  file(WRITE "${WORK}/printed.txt" "${printed}")
  execute_process(COMMAND diff -u "${EXPECTED}" "${WORK}/printed.txt" OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "the toolkit resource file holds other than expected:\n${difference}")
endif()
