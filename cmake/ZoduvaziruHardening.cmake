# Hardened binaries, as Debian builds its own packages.
#
# ZODUVAZIRU_HARDENING (on by default): every target gets the compiler and linker flags that
# dpkg-buildflags gives with all hardening features on - checked glibc calls (_FORTIFY_SOURCE),
# the stack protector, format-string checks, read-only relocations (RELRO) and immediate binding
# (BIND_NOW) - and the programs are position-independent executables. Without dpkg-buildflags
# the usual set of these flags stands in. The optimisation, debug and path-mapping flags of
# dpkg-buildflags are left out: the build type chooses those.
#
# The sanitizer and fuzz builds (cmake/ZoduvaziruSanitizers.cmake) stay unhardened whatever the
# option says: AddressSanitizer does its own, finer checks of the calls that _FORTIFY_SOURCE
# would replace. _FORTIFY_SOURCE needs optimisation, so a Debug build goes without it.
#
# ZODUVAZIRU_HARDENED tells the packaging checks whether the build is hardened.
option(ZODUVAZIRU_HARDENING "Harden the binaries (fortify, stack protector, RELRO, BIND_NOW, PIE)"
       ON)

set(ZODUVAZIRU_HARDENED OFF CACHE INTERNAL "The build is hardened (ZODUVAZIRU_HARDENING)")
if(NOT ZODUVAZIRU_HARDENING OR ZODUVAZIRU_SANITIZE OR ZODUVAZIRU_FUZZ)
  return()
endif()
set(ZODUVAZIRU_HARDENED ON CACHE INTERNAL "The build is hardened (ZODUVAZIRU_HARDENING)")

function(_zoduvaziru_hardening_flags compile_out link_out)
  set(compile_flags -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(link_flags -Wl,-z,relro -Wl,-z,now)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                "${DPKG_BUILDFLAGS}" --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; configure with "
                            "-DZODUVAZIRU_HARDENING=OFF to build without hardening")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # The build type, not the packaging defaults, chooses optimisation and debug information;
      # mapping the source path would also hide the test data that QtTest finds by __FILE__.
      list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
      set(dpkg_${kind} ${flags})
    endforeach()
    set(compile_flags ${dpkg_CPPFLAGS} ${dpkg_CXXFLAGS})
    set(link_flags ${dpkg_LDFLAGS})
  endif()
  set(${compile_out} ${compile_flags} PARENT_SCOPE)
  set(${link_out} ${link_flags} PARENT_SCOPE)
endfunction()

_zoduvaziru_hardening_flags(_zoduvaziru_hardening_compile _zoduvaziru_hardening_link)
# Without optimisation glibc warns that it cannot fortify, which -Werror turns into an error.
foreach(_zoduvaziru_flag ${_zoduvaziru_hardening_compile})
  if(_zoduvaziru_flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>"
                        "$<$<NOT:$<CONFIG:Debug>>:${_zoduvaziru_flag}>")
  else()
    add_compile_options(${_zoduvaziru_flag})
  endif()
endforeach()
add_link_options(${_zoduvaziru_hardening_link})

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
string(REPLACE ";" " " _zoduvaziru_flags
       "${_zoduvaziru_hardening_compile};${_zoduvaziru_hardening_link}")
message(STATUS "Hardening: ${_zoduvaziru_flags}, position-independent executables")
