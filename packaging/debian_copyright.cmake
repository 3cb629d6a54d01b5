# Writes the packages' copyright file in Debian's machine-readable format
# from LICENSE (its holders and terms) and CHANGELOG.md (the years of its
# releases, which Debian asks for beside the holders).
#   cmake -DLICENSE=LICENSE -DCHANGELOG=CHANGELOG.md -DNAME=pairrip \
#         -DCONTACT="Name <address>" -DSOURCE=URL -DOUTPUT=copyright -P debian_copyright.cmake
file(READ "${LICENSE}" licence)
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "${LICENSE}: not the MIT licence's text under one copyright line")
endif()
set(holders "${CMAKE_MATCH_1}")
# The terms as the text of a field: each line after a space, an empty one
# as " .".
string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " terms " ${terms}")

file(READ "${CHANGELOG}" changelog)
include(${CMAKE_CURRENT_LIST_DIR}/changelog_heading.cmake)
string(REGEX MATCHALL "\n${CHANGELOG_HEADING}" headings "\n${changelog}")
set(years "")
foreach(heading IN LISTS headings)
  string(REGEX MATCH "${CHANGELOG_HEADING}" heading "${heading}")
  list(APPEND years ${CMAKE_MATCH_2})
endforeach()
if(NOT years)
  message(FATAL_ERROR "${CHANGELOG}: no '## VERSION (YYYY-MM-DD)' section")
endif()
list(SORT years COMPARE NATURAL)
list(GET years 0 first)
list(GET years -1 last)
if(first STREQUAL last)
  set(span ${first})
else()
  set(span ${first}-${last})
endif()

file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${NAME}
Upstream-Contact: ${CONTACT}
Source: ${SOURCE}

Files: *
Copyright: ${span} ${holders}
License: Expat
Comment: The MIT licence of the file LICENSE (Expat is its name in Debian).

License: Expat
${terms}
")
