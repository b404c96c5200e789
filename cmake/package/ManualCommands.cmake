# Writes the part of zelk-sheet's manual page that help2man cannot make from `zelk-sheet --help` alone: each
# command's own usage and options, as `zelk-sheet <command> --help` prints them, and where the guides are.
# Run at build time: cmake -DPROGRAM=zelk-sheet -DOUTPUT=file -P ManualCommands.cmake
set(ENV{LC_ALL} C.UTF-8)

# Text shown as it is (a .nf block): backslashes and leading dots or quotes would be read as requests, and a
# plain '-' is set as a hyphen, which cannot be pasted back into a shell.
function(zelk_roff_literal out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
string(REGEX MATCH "\nCommands:\n(.*)\n\n" commands_block "${usage}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" names "\n${CMAKE_MATCH_1}")
set(page "[COMMANDS IN DETAIL]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND "${PROGRAM}" ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${name} --help failed (${status})")
  endif()
  string(REGEX REPLACE "\n+$" "" help "${help}")
  zelk_roff_literal(help "${help}")
  string(APPEND page ".SS ${name}\n.nf\n${help}\n.fi\n")
endforeach()
string(APPEND page "[SEE ALSO]\n.BR ZelkVedur (1).\n.PP\nThe guides installed with the program, in share/doc/zelk\\-vedur/ "
                   "of its prefix (/usr/share/doc/zelk\\-vedur/ for the Debian package): README.md, and "
                   "docs/zelk\\-sheet.md for every command with examples.\n")
file(WRITE "${OUTPUT}" "${page}")
