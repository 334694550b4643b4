# CPack runs this on the staged install tree before it builds the Debian
# package: what Debian's policy asks beyond the plain install tree. Manual
# pages and the changelog compressed without timestamps, the copyright file
# in the machine-readable format with the licence text.

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The licence paragraph: the permission text of LICENSE, each line indented,
# empty lines as " .".
file(STRINGS "${CPACK_ZK8_LICENSE}" lines)
set(text "")
set(inText OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^Permission is hereby granted")
    set(inText ON)
  endif()
  if(inText)
    if(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}
Source: ${CPACK_DEBIAN_PACKAGE_HOMEPAGE}

Files: *
Copyright: 2026 ${CPACK_PACKAGE_VENDOR}
License: Expat
${text}")

file(WRITE "${doc}/changelog"
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  Tue, 15 Dec 2026 00:00:00 +0000
")
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
