# Instrumented builds; both are off in an ordinary build.
#
# ZODUVAZIRU_SANITIZE: the program, its libraries and the tests with AddressSanitizer (which
#   brings LeakSanitizer) and UndefinedBehaviorSanitizer. Every report ends the process with an
#   error, so a test that triggers one fails. gcc and clang both work.
# ZODUVAZIRU_FUZZ: the libFuzzer targets in tests/fuzz (clang only). Every library is compiled
#   with the fuzzer's coverage hooks and the same sanitizers, so the fuzzer is guided by, and
#   checks, our code and not only the target's own lines.
option(ZODUVAZIRU_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZODUVAZIRU_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ZODUVAZIRU_SANITIZE OR ZODUVAZIRU_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)

  # Stop at the first report with its stack; leaks that belong to the libraries we use are
  # listed, each with its reason, in tests/sanitizers/lsan.supp. CTest hands these to every test
  # (cmake/ZoduvaziruTesting.cmake); every program also carries them built in, for when a script
  # or a person starts it.
  set(ZODUVAZIRU_ASAN_OPTIONS "halt_on_error=1:detect_leaks=1")
  set(ZODUVAZIRU_UBSAN_OPTIONS "halt_on_error=1:print_stacktrace=1")
  set(ZODUVAZIRU_LSAN_OPTIONS
      "suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/sanitizerdefaults.cpp.in
                 ${PROJECT_BINARY_DIR}/sanitizerdefaults.cpp @ONLY)
  add_library(zoduvaziru_sanitizer_defaults OBJECT ${PROJECT_BINARY_DIR}/sanitizerdefaults.cpp)
  set_target_properties(zoduvaziru_sanitizer_defaults PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:zoduvaziru_sanitizer_defaults>")
endif()

if(ZODUVAZIRU_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZODUVAZIRU_FUZZ needs clang (libFuzzer): configure with "
                        "CC=clang-14 CXX=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
