# Installs the build tree into a fresh prefix and builds a small consumer of
# the library against it, as another tool of the family would.
#   cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DWORK_DIR=... -DCXX=... \
#         -DCXX_FLAGS=... -DLINKER_FLAGS=... -P install_test.cmake
# The consumer is built with the tree's compiler and flags (a sanitized
# library needs a sanitized link).
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

include("${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(installed
    bin/pairrip
    bin/pairpack
    include/quillmar_common.h
    lib/libquillmar_common.a
    lib/cmake/quillmar_common/quillmar_commonConfig.cmake
    lib/cmake/quillmar_common/quillmar_commonConfigVersion.cmake
    share/man/man1/pairrip.1.gz
    share/man/man1/pairpack.1.gz)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run("${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${WORK_DIR}/build" -G Ninja
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/consumer" "${WORK_DIR}/pixel.bmp")
if(NOT output STREQUAL "04030201 58 b.bmp 0\n")
  message(FATAL_ERROR "unexpected consumer output: '${output}'")
endif()
message(STATUS "the installed library links and works")
