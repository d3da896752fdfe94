# Run by cpack on the staged tree of the Debian package, after the programs
# and manual pages are installed into it (and stripped) and before it is
# packed. It adds what a Debian system expects of every package and what an
# install from the build tree has no use for:
#   usr/share/doc/korvex/copyright           the licence, machine-readable
#   usr/share/doc/korvex/changelog.Debian.gz the package's history
#   usr/share/man/man1/*.1.gz                the manual pages, compressed
#   usr/share/man/ja/man1/*.1.gz             the Japanese ones, compressed
#   usr/share/lintian/overrides/korvex       the checks waived, each with why
# and takes the compiler's identification (.comment) out of the programs.
# Everything is written with fixed modes and no names or dates of its own, so
# the staged files do not depend on the umask or the hour of the build. (The
# .deb's own members take their modes from the umask, which is why
# .ci/package builds it under umask 022.)
set(source "${CPACK_KORVEX_SOURCE_DIR}")
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${staged}/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -9n: the strongest compression, and no file name or time in the header.
function(korvex_gzip from to)
  execute_process(COMMAND gzip -9nc "${from}" OUTPUT_FILE "${to}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(MAKE_DIRECTORY "${doc}")

# The copyright file, from LICENSE at the top of the tree: its copyright line
# and its permission text, the latter indented as the format wants, with a
# lone "." for each empty line. Expat is this format's name for the MIT text.
file(READ "${source}/LICENSE" licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) YEAR HOLDER' line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" start)
if(start LESS 0)
  message(FATAL_ERROR "LICENSE has no permission text")
endif()
string(SUBSTRING "${licence}" ${start} -1 text)
string(STRIP "${text}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat
Comment: The MIT licence, as in the file LICENSE of the source tree.

License: Expat
 ${text}
")

korvex_gzip("${source}/packaging/changelog" "${doc}/changelog.Debian.gz")

file(MAKE_DIRECTORY "${staged}/share/lintian/overrides")
configure_file("${source}/packaging/lintian-overrides"
               "${staged}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" COPYONLY)

file(GLOB pages "${staged}/share/man/man*/*.[1-9]" "${staged}/share/man/*/man*/*.[1-9]")
foreach(page IN LISTS pages)
  korvex_gzip("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

# The link brings in the C runtime's start files, each with its own
# .comment, so no compiler flag can leave the section out.
file(GLOB programs "${staged}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_KORVEX_STRIP}" --remove-section=.comment "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The modes Debian expects, whatever the umask of the build was.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  list(FIND programs "${entry}" program_index)  # cpack runs this under old policies: no IN_LIST
  if(IS_DIRECTORY "${entry}" OR program_index GREATER -1)
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
