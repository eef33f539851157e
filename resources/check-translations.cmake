# Fails when the translation source no longer matches the texts in the code: a text was added
# (it would show in English) or removed or changed (the .ts keeps a stale entry).
# Runs lupdate over the sources into a scratch copy of the .ts and compares it with the original.
# Usage: cmake -DLUPDATE=<exe> -DTS=<file.ts> -DSOURCE_ROOT=<dir> -DSOURCE_DIRS=<a,b,...>
#              -DWORK_DIR=<scratch dir> -P check-translations.cmake
foreach(var LUPDATE TS SOURCE_ROOT SOURCE_DIRS WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-translations.cmake: ${var} is not set")
  endif()
endforeach()

string(REPLACE "," ";" dirs "${SOURCE_DIRS}")
get_filename_component(name "${TS}" NAME)
set(copy "${WORK_DIR}/${name}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY "${TS}" DESTINATION "${WORK_DIR}")

execute_process(
  COMMAND "${LUPDATE}" -silent -locations none -no-obsolete ${dirs} -ts "${copy}"
  WORKING_DIRECTORY "${SOURCE_ROOT}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${result}):\n${output}")
endif()

file(READ "${TS}" before)
file(READ "${copy}" after)
if(before STREQUAL after)
  # Up to date; every entry must also carry a finished, non-empty translation.
  string(REGEX MATCHALL "<translation type=\"unfinished\"|<translation/>|<translation></translation>"
         pending "${before}")
  if(NOT pending)
    return()
  endif()
  string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation( type=\"unfinished\"|/>|></translation>)"
         named "${before}")
  set(list "")
  foreach(entry ${named})
    string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" text "${entry}")
    string(APPEND list "\n  ${text}")
  endforeach()
  list(LENGTH pending count)
  message(FATAL_ERROR "${name} has ${count} texts without a finished translation:${list}")
endif()

# Name the texts that still need a translation, so the developer knows what to do.
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\">" pending "${after}")
set(list "")
foreach(entry ${pending})
  string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" text "${entry}")
  string(APPEND list "\n  ${text}")
endforeach()
if(list)
  set(list "\nTexts without a translation:${list}")
endif()
message(FATAL_ERROR
  "${name} is out of date with the sources.${list}\n"
  "Update it with: cmake --build <build dir> --target update_translations\n"
  "then translate the new entries (Qt Linguist) and review the diff of ${TS}.")
