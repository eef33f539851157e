# Turns the Material Icons SCSS map ("name": hex,) into the plain code-point list
# ("name hex" per line) that the icon factory reads.
file(STRINGS "${INPUT}" lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?[ \t]*$")
set(out "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*\"([a-z0-9_]+)\": ([0-9a-f]+),?[ \t]*$" "\\1 \\2" entry "${line}")
  string(APPEND out "${entry}\n")
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "No code points found in ${INPUT}")
endif()
file(WRITE "${OUTPUT}" "${out}")
