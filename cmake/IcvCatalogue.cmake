# Reads the codeset catalogue (encodings/catalogue.h) into global properties,
# so that the build takes each codeset's encoding units and names from the
# one table the code reads:
#   ICV_CODESETS                        every canonical name, in table order
#   ICV_CODESET_READ_UNITS_<name>       its reading units, under encodings/
#   ICV_CODESET_WRITE_UNITS_<name>      its writing units
#   ICV_CODESET_ALIASES_<name>          the names libicv and the bridge take
# The rows lie between "codesets-begin" and "codesets-end"; each begins with
# {.name = "...", and its units are one string (adjacent literals joined).
set(ICV_CATALOGUE ${PROJECT_SOURCE_DIR}/encodings/catalogue.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ICV_CATALOGUE})
file(READ ${ICV_CATALOGUE} text)
if(NOT text MATCHES "// codesets-begin(.*)// codesets-end")
  message(FATAL_ERROR "${ICV_CATALOGUE}: no codesets-begin ... codesets-end")
endif()
set(text "${CMAKE_MATCH_1}")
string(REPLACE ";" "" text "${text}")
# "a.cpp "
#   "b.cpp" is the one string "a.cpp b.cpp".
string(REGEX REPLACE "\"[ \n]+\"" "" text "${text}")
string(REPLACE "{.name = " ";" rows "${text}")
list(POP_FRONT rows)
set(names "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^\"([^\"]+)\"")
    message(FATAL_ERROR "${ICV_CATALOGUE}: a row without its name: ${row}")
  endif()
  set(name ${CMAKE_MATCH_1})
  list(APPEND names ${name})
  foreach(field read_units write_units)
    if(NOT row MATCHES "\\.${field} = \"([^\"]+)\"")
      message(FATAL_ERROR "${ICV_CATALOGUE}: ${name} has no .${field}")
    endif()
    string(REGEX REPLACE " +" ";" units "${CMAKE_MATCH_1}")
    string(TOUPPER ${field} key)
    set_property(GLOBAL PROPERTY ICV_CODESET_${key}_${name} ${units})
  endforeach()
  if(NOT row MATCHES "\\.aliases = {([^}]*)}")
    message(FATAL_ERROR "${ICV_CATALOGUE}: ${name} has no .aliases")
  endif()
  string(REGEX MATCHALL "\"[^\"]+\"" aliases "${CMAKE_MATCH_1}")
  list(TRANSFORM aliases REPLACE "\"" "")
  set_property(GLOBAL PROPERTY ICV_CODESET_ALIASES_${name} ${aliases})
endforeach()
if(names STREQUAL "")
  message(FATAL_ERROR "${ICV_CATALOGUE}: no codeset rows")
endif()
set_property(GLOBAL PROPERTY ICV_CODESETS ${names})
