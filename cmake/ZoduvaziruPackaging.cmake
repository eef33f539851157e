# Debian packages of the installed tree, one for each part (cmake/ZoduvaziruComponents.cmake):
# `cpack -G DEB` in the build directory (or the `package` target) gives
# zoduvaziru_<version>_<arch>.deb, zoduvaziru-cli_<version>_<arch>.deb and
# zoduvaziru-reader-sim_<version>_<arch>.deb.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zoduvaziru")
set(CPACK_PACKAGE_VENDOR "Ravozod")
set(CPACK_PACKAGE_CONTACT "Ravozod <support@ravozod.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZODUVAZIRU_COMPONENTS})
foreach(component ${ZODUVAZIRU_COMPONENTS})
  string(TOUPPER "${component}" part)
  set(CPACK_DEBIAN_${part}_PACKAGE_NAME "${ZODUVAZIRU_PACKAGE_${component}}")
  set(CPACK_DEBIAN_${part}_FILE_NAME DEB-DEFAULT)
  # All three are built from one source, whose change log they carry.
  set(CPACK_DEBIAN_${part}_PACKAGE_SOURCE "zoduvaziru")
endforeach()
# Each description's first line is the package's synopsis; lines under 80 columns,
# paragraphs apart, as Debian shows them.
string(CONCAT CPACK_DEBIAN_APP_DESCRIPTION
  "configure an RFID card reader on an RS-485 bus (Modbus RTU)\n"
  "ZODUVAZirU finds an RFID card reader that answers as a Modbus RTU server on\n"
  "an RS-485 bus, identifies it, and reads and writes its settings: bus settings,\n"
  "gain, LED, buzzer, scanning, card keys and output format. A command console\n"
  "sends free-form commands, and a traffic log shows every request and reply as\n"
  "its RTU frame.\n"
  "\n"
  "This package holds the desktop program. The command-line tool is in\n"
  "zoduvaziru-cli, the virtual reader in zoduvaziru-reader-sim.")
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
  "provision RFID card readers on an RS-485 bus from the command line\n"
  "zoduvaziru-cli configures RFID card readers that answer as Modbus RTU servers\n"
  "on an RS-485 bus (or behind a Modbus TCP gateway), without a display: it scans\n"
  "the bus, takes an inventory of every reader, reads a reader's settings into a\n"
  "profile, writes a profile to one reader, to every reader on the bus or to one\n"
  "reader after another, checks the result, and listens to the bus.\n"
  "\n"
  "It needs no desktop: it uses Qt's core, network and serial modules only.")
string(CONCAT CPACK_DEBIAN_SIM_DESCRIPTION
  "virtual RFID card readers on a pseudo-terminal (Modbus RTU)\n"
  "zoduvaziru-reader-sim serves virtual RFID card readers as Modbus RTU servers\n"
  "on a pseudo-terminal, or over Modbus TCP as a gateway, for trying the\n"
  "ZODUVAZirU programs, or any Modbus RTU master, without hardware. It emulates\n"
  "the line's timing and the faults of a real bus on demand.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

# A stripped install (cmake --install --strip, and CPack with CPACK_STRIP_FILES) also drops the
# compiler's version notes (.comment, .note) from the programs, as Debian's own packages do:
# each program in its own part, so that a part installs on its own. The programs' install
# rules come before these.
include(GNUInstallDirs)
foreach(component ${ZODUVAZIRU_COMPONENTS})
  set(program "${ZODUVAZIRU_PACKAGE_${component}}")
  install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
  set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\")
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                          \"\${file}\" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR \"objcopy could not remove the notes from \${file}\")
  endif()
endif()" COMPONENT ${component})
endforeach()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://support.ravozod.example/")
# Each package's Depends come from dpkg-shlibdeps on its own programs: Qt's GUI modules only
# for the window, libmodbus only for the virtual reader, Qt's core and serial modules (and no
# GUI) for the command-line tool. The icon font is compiled into the window, so no font package
# is needed at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialog texts in the user's language (the window loads qt_<lang> when present).
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "qttranslations5-l10n")
# The window's manual page points to the virtual reader; the command-line tool does the same
# work in scripts.
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "zoduvaziru-cli, zoduvaziru-reader-sim")

include(CPack)
