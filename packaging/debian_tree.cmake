# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the package's tree: strips every
# program the way Debian's own tools do, and compresses every manual page and
# the Debian changelog with gzip -9n (no name or time stamp, so the same
# sources give the same package).
set(tree "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

file(GLOB programs "${tree}/usr/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no program under ${tree}/usr/bin")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_TALLYMAN_STRIP} --strip-unneeded --remove-section=.comment
                          --remove-section=.note "${program}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()

file(GLOB_RECURSE pages "${tree}/usr/share/man/man*/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "no manual page under ${tree}/usr/share/man")
endif()
file(GLOB changelogs "${tree}/usr/share/doc/*/changelog.Debian")
foreach(file ${pages} ${changelogs})
  execute_process(COMMAND gzip -9 -n -f "${file}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endforeach()
