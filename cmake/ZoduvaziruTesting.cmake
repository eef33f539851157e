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
endfunction()
