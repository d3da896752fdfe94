# Read by cpack before it packs: every file in the package, and the package's
# archive members, carry the date of SOURCE_DATE_EPOCH. When the caller does
# not give one, the newest changelog entry's date stands in, as it does for
# Debian's own builds, so two builds of one tree make the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND dpkg-parsechangelog -l "${CPACK_KORVEX_SOURCE_DIR}/packaging/changelog" -S Timestamp
    OUTPUT_VARIABLE korvex_changelog_epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} "${korvex_changelog_epoch}")
endif()
