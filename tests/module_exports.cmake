# cmake -DOBJDUMP=PATH -DMODULE=PATH -P module_exports.cmake
#
# Checks the built module as a host's loader sees it: it exports the two
# entry points and nothing else, and a Windows DLL imports only DLLs that
# every Windows system has, so it loads with nothing beside it.
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP MODULE)
  if(NOT ${var})
    message(FATAL_ERROR "module_exports.cmake needs -D${var}=...")
  endif()
endforeach()

set(expected_exports FilterMain PluginDataEntryFunction)
# The C runtime and the system's core: on every Windows since XP.
set(system_dlls kernel32.dll msvcrt.dll)

if(MODULE MATCHES "\\.dll$")
  execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed (${rc})")
  endif()
  # The export name table: "[Ordinal/Name Pointer] Table", then one
  # "\t[   N] Name" line per export, up to the first blank line.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table
               "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  set(exports)
  foreach(entry ${entries})
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND exports "${name}")
  endforeach()

  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  set(foreign)
  foreach(import ${imports})
    string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower IN_LIST system_dlls)
      list(APPEND foreign "${dll}")
    endif()
  endforeach()
  if(foreign)
    message(FATAL_ERROR
      "${MODULE} needs DLLs a Windows system does not have: ${foreign} "
      "(link the compiler's runtime statically)")
  endif()
else()
  # ELF: the defined global and weak symbols of the dynamic symbol table.
  execute_process(COMMAND ${OBJDUMP} -T ${MODULE} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -T ${MODULE} failed (${rc})")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${dump}")
  set(exports)
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-f]+ [gw] " AND NOT line MATCHES "\\*UND\\*")
      string(REGEX REPLACE ".* ([^ ]+)$" "\\1" name "${line}")
      list(APPEND exports "${name}")
    endif()
  endforeach()
endif()

list(SORT exports)
if(NOT exports STREQUAL expected_exports)
  message(FATAL_ERROR
    "${MODULE} exports [${exports}], not exactly [${expected_exports}]")
endif()
message(STATUS "${MODULE} exports exactly ${expected_exports}")
