# zoduvaziru_add_qtest(<name> SOURCES <files...> LIBS <targets...> [XVFB])
# Builds one QtTest executable and registers it with CTest. GUI tests run on the
# offscreen platform with a private config home so they never touch real settings.
function(zoduvaziru_add_qtest name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zoduvaziru_resources Qt5::Test)
  set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
  if(ARG_XVFB)
    add_test(NAME ${name}
             COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set(platform "")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(platform "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "${platform};XDG_CONFIG_HOME=${home}/config;HOME=${home};QT_LOGGING_RULES=qt.modbus*=false")
  _zoduvaziru_sanitize_tests_of_this_directory()
endfunction()

# In a sanitizer build every test stops at the first report and prints where it came from
# (the settings are made in cmake/ZoduvaziruSanitizers.cmake).
if(ZODUVAZIRU_SANITIZE OR ZODUVAZIRU_FUZZ)
  if(CMAKE_VERSION VERSION_LESS 3.19)
    message(FATAL_ERROR "Sanitizer builds need CMake 3.19 or newer")
  endif()
  set(ZODUVAZIRU_SANITIZER_ENVIRONMENT
      "ASAN_OPTIONS=${ZODUVAZIRU_ASAN_OPTIONS}"
      "UBSAN_OPTIONS=${ZODUVAZIRU_UBSAN_OPTIONS}"
      "LSAN_OPTIONS=${ZODUVAZIRU_LSAN_OPTIONS}")
endif()

# Tests registered with a plain add_test (scripts that start the program) need the settings as
# much as the QtTest executables, so they go to every test of the directory once it is complete.
function(_zoduvaziru_sanitize_tests_of_this_directory)
  if(NOT ZODUVAZIRU_SANITIZER_ENVIRONMENT)
    return()
  endif()
  get_property(scheduled DIRECTORY PROPERTY ZODUVAZIRU_SANITIZER_ENVIRONMENT_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY ZODUVAZIRU_SANITIZER_ENVIRONMENT_SCHEDULED TRUE)
    cmake_language(DEFER CALL _zoduvaziru_add_sanitizer_environment)
  endif()
endfunction()

function(_zoduvaziru_add_sanitizer_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${ZODUVAZIRU_SANITIZER_ENVIRONMENT})
  endforeach()
endfunction()
