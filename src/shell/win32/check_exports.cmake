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

# Loading the library runs no code of ours: none of our objects linked into it has a static
# initializer (the C++ runtime's own set up its streams and locales). OURS lists our static
# libraries and the library's own object files.
foreach(_file IN LISTS OURS)
  execute_process(COMMAND ${NM} --defined-only ${_file} OUTPUT_VARIABLE _symbols
                  RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${_file}")
  endif()
  string(REGEX MATCHALL "_GLOBAL__sub_I_[^\n]*" _initializers "${_symbols}")
  if(_initializers)
    message(FATAL_ERROR "rozodo.dll would run code of ours when it is loaded: ${_file} has "
                        "static initializers ${_initializers}")
  endif()
endforeach()
