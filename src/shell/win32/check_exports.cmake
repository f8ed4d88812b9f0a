# Fails the build when rozodo.dll exports anything besides `rozodo`, or runs code of ours when
# it is loaded.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE _dump RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
# The exported names follow "[Ordinal/Name Pointer] Table", one "\t[   0] name" line each,
# up to an empty line.
set(_exports "")
string(FIND "${_dump}" "[Ordinal/Name Pointer] Table" _at)
if(_at GREATER_EQUAL 0)
  string(SUBSTRING "${_dump}" ${_at} -1 _table)
  string(REGEX REPLACE "\n\n.*$" "" _table "${_table}")
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" _rows "${_table}")
  foreach(_row IN LISTS _rows)
    string(REGEX REPLACE "^.*\\] " "" _name "${_row}")
    list(APPEND _exports ${_name})
  endforeach()
endif()
if(NOT _exports STREQUAL "rozodo")
  message(FATAL_ERROR "rozodo.dll must export only rozodo; it exports: ${_exports}")
endif()

# Loading the library runs no code of ours: none of our translation units has a static
# initializer (the C++ runtime's own set up its streams and locales).
execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "_GLOBAL__sub_I_[^\n]*rozodo[^\n]*" _ours "${_symbols}")
if(_ours)
  message(FATAL_ERROR "rozodo.dll runs code of ours when it is loaded: ${_ours}")
endif()
