# Compares the dynamic symbols that LIBRARY defines with the functions that
# HEADER declares (every name marked with API_MACRO, UXQ_API by default):
# they must be the same set.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE _nm RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" _lines "${_nm}")
set(_exported)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)")
    set(_type ${CMAKE_MATCH_1})
    set(_name ${CMAKE_MATCH_2})
    # Version nodes of the linker script show up as absolute symbols.
    if(NOT _type STREQUAL "A")
      list(APPEND _exported ${_name})
    endif()
  endif()
endforeach()
list(SORT _exported)

file(READ ${HEADER} _header)
# Leave out preprocessor lines: the definitions of UXQ_API itself are no
# declarations.
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" _header "${_header}")
if(NOT API_MACRO)
  set(API_MACRO UXQ_API)
endif()
string(REGEX MATCHALL "${API_MACRO}[^;(]*[ *]([A-Za-z_0-9]+)\\(" _decls "${_header}")
set(_declared)
foreach(_decl IN LISTS _decls)
  if(_decl MATCHES "([A-Za-z_0-9]+)\\($")
    list(APPEND _declared ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT _declared)

if(NOT _exported STREQUAL _declared)
  message(FATAL_ERROR "exported symbols differ from the header\n exported: ${_exported}\n declared: ${_declared}")
endif()
list(LENGTH _declared _n)
message(STATUS "${LIBRARY} exports exactly the ${_n} functions of ${HEADER}")
