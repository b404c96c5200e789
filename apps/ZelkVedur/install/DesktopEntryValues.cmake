# The program's path as the desktop entry writes it, for a prefix of any name (a folder such as
# "~/My Programs" included). Exec is a command line: a path holding a space or another reserved character is
# one double-quoted argument in which ", `, $ and \ take a backslash, and % is doubled. TryExec is a plain
# string value. Both then follow the file's own escapes (a backslash is written twice).
function(zelk_desktop_entry_values program)
  set(exec "${program}")
  if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  string(REPLACE "%" "%%" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\\" "\\\\" tryexec "${program}")
  set(ZELK_EXEC "${exec}" PARENT_SCOPE)
  set(ZELK_TRYEXEC "${tryexec}" PARENT_SCOPE)
endfunction()
