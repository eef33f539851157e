# Debian package of the installed tree: `cpack -G DEB` in the build directory (or the
# `package` target) gives zoduvaziru_<version>_<arch>.deb.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zoduvaziru")
set(CPACK_PACKAGE_VENDOR "Ravozod")
set(CPACK_PACKAGE_CONTACT "Ravozod <support@ravozod.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure an RFID card reader on an RS-485 bus (Modbus RTU)")
# The long description as Debian shows it: lines under 80 columns, paragraphs apart.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "ZODUVAZirU finds an RFID card reader that answers as a Modbus RTU server on\n"
  "an RS-485 bus, identifies it, and reads and writes its settings: bus settings,\n"
  "gain, LED, buzzer, scanning, card keys and output format. A command console\n"
  "sends free-form commands, and a traffic log shows every request and reply as\n"
  "its RTU frame.\n"
  "\n"
  "zoduvaziru-cli does the same without a display: it scans the bus, reads a\n"
  "reader's settings into a profile, writes a profile to one reader, to every\n"
  "reader on the bus or to one reader after another, and checks the result.\n"
  "\n"
  "The package also holds zoduvaziru-reader-sim, which serves virtual readers on\n"
  "a pseudo-terminal for trying the utility, or any Modbus RTU master, without\n"
  "hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

# A stripped install (cmake --install --strip, and CPack with CPACK_STRIP_FILES) also drops the
# compiler's version notes (.comment, .note) from the programs, as Debian's own packages do.
# The programs' install rules come before this one.
include(GNUInstallDirs)
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
  foreach(program $<TARGET_FILE_NAME:zoduvaziru> $<TARGET_FILE_NAME:zoduvaziru-reader-sim>
                  $<TARGET_FILE_NAME:zoduvaziru-cli>)
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\${file}\" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"objcopy could not remove the notes from \${file}\")
    endif()
  endforeach()
endif()")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://support.ravozod.example/")
# The libraries the binaries link (Qt, libmodbus, libudev, the C++ runtime) come from dpkg-shlibdeps.
# The icon font is compiled into the program, so no font package is needed at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialog texts in the user's language (the program loads qt_<lang> when present).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qttranslations5-l10n")

include(CPack)
