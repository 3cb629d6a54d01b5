# The man pages as man-db's man shows them (LC_ALL=C.UTF-8, MANWIDTH=80):
#   cmake -DCHECK=warnings -DDOC_DIR=... -P man_pages.cmake
#       every page of DOC_DIR (*.[1-9]) is shown without a word on standard
#       error (man --warnings: troff's warnings too);
#   cmake -DCHECK=example -DPAGE=... -DWORK_DIR=... -DCC=... -DBUILD_FLAGS=...
#         [-DLIBRARY_DIR=...] -DSAMPLE=... -DPAIRRIP=... -P man_pages.cmake
#       the program of PAGE's EXAMPLES, copied from the page as shown, builds
#       against the library (BUILD_FLAGS: where its header and library are,
#       as pkg-config gives them; LIBRARY_DIR: where the program finds it,
#       when not installed) without a warning, and lists and extracts the
#       pair SAMPLE (a copy of it) as the page says.
# Without man the checks are skipped (the test's SKIP_REGULAR_EXPRESSION),
# but under CI, where they fail.
include("${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake")

find_program(MAN_PROGRAM man)
if(NOT MAN_PROGRAM)
  if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false"
     AND NOT "$ENV{CI}" STREQUAL "0")
    message(FATAL_ERROR "man (man-db) is needed for the man pages' checks under CI")
  endif()
  message(STATUS "man not found (man-db): the man pages' checks are skipped")
  return()
endif()

# The page as shown, into text; the run fails on a word on standard error.
function(show page text)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
      ${MAN_PROGRAM} --warnings -E UTF-8 -l "${page}"
    RESULT_VARIABLE status OUTPUT_VARIABLE shown ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(SEND_ERROR "${page}: man ended with status ${status} and said:\n${errors}")
  endif()
  set(${text} "${shown}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "warnings")
  file(GLOB pages "${DOC_DIR}/*.[1-9]")
  if(NOT pages)
    message(FATAL_ERROR "no man page in ${DOC_DIR}")
  endif()
  foreach(page IN LISTS pages)
    show("${page}" shown)
  endforeach()
  return()
endif()

if(NOT CHECK STREQUAL "example")
  message(FATAL_ERROR "CHECK is warnings or example, not '${CHECK}'")
endif()
show("${PAGE}" shown)
# From the first "#include" of EXAMPLES to the "}" at its indent, without
# that indent.  (The text is cut with string(FIND), never made a list: C
# holds ";" and "[".)
string(FIND "${shown}" "\nEXAMPLES\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${PAGE}: no EXAMPLES")
endif()
string(SUBSTRING "${shown}" ${start} -1 examples)
if(NOT examples MATCHES "\n( *)#include")
  message(FATAL_ERROR "${PAGE}: no program in EXAMPLES")
endif()
set(indent "${CMAKE_MATCH_1}")
string(FIND "${examples}" "\n${indent}#include" first)
string(FIND "${examples}" "\n${indent}}\n" last)
if(last LESS first)
  message(FATAL_ERROR "${PAGE}: the program of EXAMPLES has no end")
endif()
string(LENGTH "${indent}" indent_length)
math(EXPR length "${last} - ${first} + ${indent_length} + 3")
string(SUBSTRING "${examples}" ${first} ${length} program)
string(REPLACE "\n${indent}" "\n" program "${program}")
string(REGEX REPLACE "^\n" "" program "${program}")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/run")
file(WRITE "${WORK_DIR}/list.c" "${program}")
separate_arguments(build_flags UNIX_COMMAND "${BUILD_FLAGS}")
run("${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "${WORK_DIR}/list" "${WORK_DIR}/list.c"
    ${build_flags})
foreach(suffix IDX WAD)
  file(COPY "${SAMPLE}.${suffix}" DESTINATION "${WORK_DIR}/run")
endforeach()
get_filename_component(base_name "${SAMPLE}" NAME)
if(LIBRARY_DIR)
  set(ENV{LD_LIBRARY_PATH} "${LIBRARY_DIR}")
endif()
execute_process(COMMAND "${WORK_DIR}/list" ${base_name} README.TXT "*.VOC"
  WORKING_DIRECTORY "${WORK_DIR}/run"
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE messages)
if(NOT status EQUAL 0 OR NOT listing MATCHES "  README.TXT\n" OR NOT listing MATCHES " \\(renamed\\)\n")
  message(FATAL_ERROR "the example: status ${status}, listing:\n${listing}\n${messages}")
endif()
file(GLOB extracted RELATIVE "${WORK_DIR}/run/out" "${WORK_DIR}/run/out/*")
list(SORT extracted)
if(NOT extracted STREQUAL "README.TXT;SPEECH.VOC")
  message(FATAL_ERROR "the example extracted '${extracted}', not README.TXT and SPEECH.VOC")
endif()
execute_process(COMMAND "${PAIRRIP}" -q -O "${WORK_DIR}/run/${base_name}" README.TXT
  RESULT_VARIABLE status OUTPUT_VARIABLE member ERROR_QUIET)
file(READ "${WORK_DIR}/run/out/README.TXT" written)
if(NOT status EQUAL 0 OR NOT written STREQUAL member)
  message(FATAL_ERROR "the example's README.TXT is not the member's bytes")
endif()
message(STATUS "the example of ${PAGE} builds, lists and extracts")
