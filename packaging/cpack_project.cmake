# Read by cpack before it makes the packages.  A Debian package's summary is
# the first line of its own description: CPack would put the project's
# summary before each of them.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
