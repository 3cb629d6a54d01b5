# Installs the build tree into a fresh prefix and builds the C test program
# against the installed libpairrip twice, through its CMake package and
# through pkg-config, and runs both builds.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCC=... \
#         -DLINKER_FLAGS=... -P installed_library_test.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

include("${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
file(GLOB_RECURSE pc_file "${prefix}/*/pairrip.pc")
file(GLOB_RECURSE config_file "${prefix}/*/pairripConfigVersion.cmake")
file(GLOB_RECURSE soname_file "${prefix}/*/libpairrip.so.2")
foreach(installed include/pairrip/pairrip.h share/man/man3/pairrip.3.gz)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
if(NOT pc_file OR NOT config_file OR NOT soname_file)
  message(FATAL_ERROR "not installed: pairrip.pc, the CMake package or libpairrip.so.2")
endif()
get_filename_component(lib_dir "${soname_file}" DIRECTORY)

# find_package(pairrip 2)
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/consumer" -B "${WORK_DIR}/cmake" -G Ninja
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/cmake")
file(MAKE_DIRECTORY "${WORK_DIR}/cmake-run")
run("${WORK_DIR}/cmake/library_c_test" "${WORK_DIR}/cmake-run")

# A major version that is not 2 is refused (SameMajorVersion).
file(WRITE "${WORK_DIR}/three/CMakeLists.txt"
  "cmake_minimum_required(VERSION 3.25)\nproject(three LANGUAGES NONE)\nfind_package(pairrip 3 REQUIRED)\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}/three" -B "${WORK_DIR}/three/build"
  "-DCMAKE_PREFIX_PATH=${prefix}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(pairrip 3) took version 2")
endif()

# pkg-config --cflags --libs pairrip, of the prefix installed into here
# rather than the configured one.
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(pkg-config --define-variable=prefix=${prefix} --cflags --libs pairrip)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
run("${CC}" -std=c99 -Wall -Wextra -Werror -o "${WORK_DIR}/pc_test"
    "${SOURCE_DIR}/library_c_test.c" ${flags} ${linker_flags})
file(MAKE_DIRECTORY "${WORK_DIR}/pc-run")
set(ENV{LD_LIBRARY_PATH} "${lib_dir}")
run("${WORK_DIR}/pc_test" "${WORK_DIR}/pc-run")
message(STATUS "the installed libpairrip builds and works through CMake and pkg-config")
