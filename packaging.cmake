# The Debian package: `cpack -G DEB` in a build directory gives
# tallyman_1.06-1_<arch>.deb: the program's version 1.06, packaged as
# Debian revision 1, whose changelog is changelog.Debian. It installs every
# program of the build in /usr/bin and every manual page of doc/ (compressed,
# as Debian keeps them), the bash completion of the programs, and under
# /usr/share/doc/tallyman/ the README, the Debian copyright file (made from
# LICENSE), the Debian changelog and the examples: the sample board and the
# after-mail-session script. The script again in /usr/libexec/tallyman/, its
# settings in /etc/default/tallyman and its log rotation in
# /etc/logrotate.d/tallyman (both conffiles), and a systemd service and timer
# for it, not enabled.

# The bash completion of the programs, under each one's name, where
# bash-completion looks for a command's completion when it is first needed.
foreach(program ${TALLYMAN_PROGRAMS})
  install(FILES packaging/tallyman.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${program})
endforeach()

# Documentation beside the program, for `cmake --install` and the package alike.
install(FILES README.md packaging/changelog.Debian DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)

# The after-mail-session script where root's cron and the systemd service run
# it: a copy of root's own, which documentation may be left out of. Its
# settings file, the rotation of its output, and its service and timer, which
# the package installs but does not enable.
set(TALLYMAN_SCRIPT ${CMAKE_INSTALL_FULL_LIBEXECDIR}/tallyman/tally.sh)
install(PROGRAMS examples/tally.sh DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tallyman)
# One settings file for the script and tallyman-binkd: the lines of each.
file(READ ${CMAKE_SOURCE_DIR}/packaging/tallyman.default TALLYMAN_DEFAULTS_SCRIPT)
file(READ ${CMAKE_SOURCE_DIR}/packaging/tallyman-binkd.default TALLYMAN_DEFAULTS_BINKD)
file(WRITE ${CMAKE_BINARY_DIR}/tallyman.default
     "${TALLYMAN_DEFAULTS_SCRIPT}\n${TALLYMAN_DEFAULTS_BINKD}")
install(FILES ${CMAKE_BINARY_DIR}/tallyman.default
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME tallyman)
install(FILES packaging/tallyman.logrotate DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d
        RENAME tallyman)
configure_file(packaging/tallyman.service.in ${CMAKE_BINARY_DIR}/tallyman.service @ONLY)
set(TALLYMAN_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "where the systemd units go, under the prefix")
install(FILES ${CMAKE_BINARY_DIR}/tallyman.service packaging/tallyman.timer
        DESTINATION ${TALLYMAN_SYSTEMD_UNIT_DIR})

# The copyright file in Debian's machine-readable form: the MIT licence is
# "Expat" there, and its text follows indented by one blank, with " ." for
# an empty line.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE TALLYMAN_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" TALLYMAN_LICENSE_HOLDER "${TALLYMAN_LICENSE}")
set(TALLYMAN_LICENSE_HOLDER "${CMAKE_MATCH_1}")
string(FIND "${TALLYMAN_LICENSE}" "Permission is hereby granted" TALLYMAN_LICENSE_START)
if(NOT TALLYMAN_LICENSE_HOLDER OR TALLYMAN_LICENSE_START LESS 0)
  message(FATAL_ERROR "LICENSE is not the MIT licence with a copyright line")
endif()
string(SUBSTRING "${TALLYMAN_LICENSE}" ${TALLYMAN_LICENSE_START} -1 TALLYMAN_LICENSE_TEXT)
string(STRIP "${TALLYMAN_LICENSE_TEXT}" TALLYMAN_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" TALLYMAN_LICENSE_TEXT "${TALLYMAN_LICENSE_TEXT}")
string(REPLACE "\n" "\n " TALLYMAN_LICENSE_TEXT "${TALLYMAN_LICENSE_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tallyman

Files: *
Copyright: ${TALLYMAN_LICENSE_HOLDER}
License: Expat
 ${TALLYMAN_LICENSE_TEXT}
")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# tallyman-binkd's systemd service and timer, installed and not enabled, and
# its settings, commented, for /etc/default/tallyman.
install(FILES packaging/tallyman-binkd.service packaging/tallyman-binkd.timer
        DESTINATION lib/systemd/system)
install(FILES packaging/tallyman-binkd.default DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME tallyman)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tallyman")
set(CPACK_PACKAGE_VERSION "1.06")
set(CPACK_PACKAGE_VENDOR "The tallyman developers")
set(CPACK_PACKAGE_CONTACT "The tallyman developers <tallyman@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "download counter for FrontDoor file requests in FILES.BBS lists")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME "tallyman")
set(CPACK_DEBIAN_PACKAGE_VERSION "1.06")
set(CPACK_DEBIAN_PACKAGE_RELEASE "1")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The emulator the board runs under, for the after-mail-session loop.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox")
# The files under /etc are the administrator's: dpkg keeps their changes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The extended description; the synopsis is the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"tallyman reads the log of the FrontDoor mailer and raises the download
counter of every file the mailer sent on request in the OPUS-style FILES.BBS
list of the file's directory, so that files fetched by request are counted
like files downloaded through the bulletin board. It behaves byte for byte as
TALLYMAN 1.06 did on DOS: the same screens, the same lists, the same counters.
DOS drives of the log's paths map to host directories through the
environment variables TALLYMAN_DRIVE_A to TALLYMAN_DRIVE_Z.

tallyman-binkd counts the files a binkd node sent on request into the same
lists, each download exactly once across runs, log rotations and crashes.

Two companion programs only read: tallyman-check shows what a log would
count and why a request would not, and tallyman-top writes the bulletin of
the most downloaded files from the counters of the lists.")

find_program(TALLYMAN_DPKG dpkg)
if(TALLYMAN_DPKG)
  execute_process(COMMAND ${TALLYMAN_DPKG} --print-architecture
                  OUTPUT_VARIABLE TALLYMAN_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE TALLYMAN_DEB_ARCH_RESULT)
  if(TALLYMAN_DEB_ARCH_RESULT EQUAL 0 AND TALLYMAN_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${TALLYMAN_DEB_ARCH}")
  endif()
endif()

# The libraries the program links with, as dpkg-shlibdeps finds them; without
# it, the three that a g++ build of the program always needs.
find_program(TALLYMAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TALLYMAN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# The package's tree as Debian wants it, once it is installed there and
# before the package is made: programs stripped of symbols and of the
# sections no program needs, manual pages and the changelog compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian_tree.cmake)
set(CPACK_TALLYMAN_STRIP ${CMAKE_STRIP})

include(CPack)
