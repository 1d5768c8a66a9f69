# Runs vrdump on the sample file and on files it must refuse.
# -DVRDUMP, -DSAMPLE: the programs; -DEXPECTED, -DEXPECTED_BTREE: the
# expected prints of the sample in each format;
# -DWORK: a directory of its own. Each run works in a folder of its own
# below it, so two test runs of one build tree at once never meet; the
# folder of a run that failed stays for a look.
string(RANDOM LENGTH 12 run)
set(WORK "${WORK}/${run}")
file(MAKE_DIRECTORY "${WORK}")

execute_process(COMMAND "${SAMPLE}" sample.vr sample-btree.vr damaged.vr holed.vr WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vrdump_sample failed (${status}): ${errors}")
endif()

# The same tree in each format (the b-tree format lists entries in the
# order their tags were first used).
foreach(case "sample.vr|${EXPECTED}" "sample-btree.vr|${EXPECTED_BTREE}")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 expectedFile)
  execute_process(COMMAND "${VRDUMP}" "${name}" WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "vrdump ${name} failed (${status}): ${errors}")
  endif()
  file(READ "${expectedFile}" expected)
  if(NOT printed STREQUAL expected)
    file(WRITE "${WORK}/printed.txt" "${printed}")
    execute_process(COMMAND diff -u "${expectedFile}" "${WORK}/printed.txt" OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "vrdump ${name} printed other than expected:\n${difference}")
  endif()
endforeach()

# A value that cannot be read is noted in place, the rest still printed,
# and the exit status tells.
execute_process(COMMAND "${VRDUMP}" holed.vr WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
string(FIND "${printed}" "    [0] vresSTRING \"set\"\n    [1] (unreadable: " hole)
string(FIND "${printed}" "\n  After vresINTEGER 1\n" after)
string(FIND "${printed}" "\n  Wide vresCHARACTER code 321\n" wide)
string(FIND "${errors}" "vrdump: holed.vr: cannot read: 1 value(s) unreadable" reason)
if(NOT status EQUAL 1 OR hole EQUAL -1 OR after EQUAL -1 OR wide EQUAL -1 OR reason EQUAL -1)
  message(FATAL_ERROR "vrdump holed.vr: status ${status}\n${printed}${errors}")
endif()

# Each refused file: exit status 1 and the reason on the error output.
file(WRITE "${WORK}/plain.txt" "just some text, no resource file\n")
foreach(case "missing.vr|no such file" "plain.txt|not a resource file" "damaged.vr|cannot open: ")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 reason)
  execute_process(COMMAND "${VRDUMP}" "${name}" WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "vrdump ${name}: exit status ${status}, expected 1\n${printed}${errors}")
  endif()
  string(FIND "${errors}" "vrdump: ${name}: ${reason}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "vrdump ${name}: expected \"vrdump: ${name}: ${reason}\" in:\n${errors}")
  endif()
  if(NOT printed STREQUAL "")
    message(FATAL_ERROR "vrdump ${name} printed a tree:\n${printed}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
