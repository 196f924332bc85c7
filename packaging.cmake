# The Debian package: `cpack -G DEB` in a build directory gives
# tallyman_1.06_<arch>.deb, which installs /usr/bin/tallyman, the manual page
# (compressed, as Debian keeps them) and the README with the sample board
# under /usr/share/doc/tallyman/.

# Documentation beside the program, for `cmake --install` and the package alike.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tallyman")
set(CPACK_PACKAGE_VERSION "1.06")
set(CPACK_PACKAGE_VENDOR "The tallyman developers")
set(CPACK_PACKAGE_CONTACT "The tallyman developers <tallyman@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "download counter for FrontDoor file requests in FILES.BBS lists")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME "tallyman")
set(CPACK_DEBIAN_PACKAGE_VERSION "1.06")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The extended description; the synopsis is the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"tallyman reads the log of the FrontDoor mailer and raises the download
counter of every file the mailer sent on request in the OPUS-style FILES.BBS
list of the file's directory, so that files fetched by request are counted
like files downloaded through the bulletin board. It behaves byte for byte as
TALLYMAN 1.06 did on DOS: the same screens, the same lists, the same counters.
DOS drives of the log's paths map to host directories through the
environment variables TALLYMAN_DRIVE_A to TALLYMAN_DRIVE_Z.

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

# Debian keeps manual pages compressed: gzip the page in the package's tree
# once it is installed there, before the package is made.
set(TALLYMAN_CPACK_GZIP_MAN ${CMAKE_BINARY_DIR}/cpack_gzip_man.cmake)
file(WRITE ${TALLYMAN_CPACK_GZIP_MAN} [=[
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
list(FILTER pages INCLUDE REGEX "/share/man/man1/[^/]+\\.1$")
if(NOT pages)
  message(FATAL_ERROR "no manual page under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page ${pages})
  execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
]=])
set(CPACK_PRE_BUILD_SCRIPTS ${TALLYMAN_CPACK_GZIP_MAN})

include(CPack)
