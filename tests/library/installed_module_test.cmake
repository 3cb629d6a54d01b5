# cmake --install puts the Python module, and its dist-info, where the
# Python it is installed for looks under the prefix: installed under a
# scratch DESTDIR for the prefixes /usr (the packages') and /usr/local,
# each folder is one that Python searches, and the module imported from
# there says the project's version, as its dist-info does.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DPYTHON=... -DVERSION=... -DLIBRARY=...
#         -P installed_module_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake")

foreach(prefix /usr /usr/local)
  set(destdir "${WORK_DIR}${prefix}-root")
  file(REMOVE_RECURSE "${destdir}")
  set(ENV{DESTDIR} "${destdir}")
  run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --component python)
  unset(ENV{DESTDIR})
  file(GLOB_RECURSE modules RELATIVE "${destdir}${prefix}" "${destdir}${prefix}/__init__.py")
  list(LENGTH modules count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "installed under ${prefix}: ${modules}")
  endif()
  string(REGEX REPLACE "/pairrip/__init__.py$" "" folder "${modules}")
  # (Lines, not semicolons, in the programs: run's arguments are a list.)
  run("${PYTHON}" -c "import site, sys
sys.exit(sys.argv[1] not in site.getsitepackages())" "${prefix}/${folder}")
  set(ENV{PAIRRIP_LIBRARY} "${LIBRARY}")
  run("${PYTHON}" -I -c "import sys
sys.path.insert(0, sys.argv[1])
import importlib.metadata, pairrip, pathlib
assert pathlib.Path(pairrip.__file__).parent.parent == pathlib.Path(sys.argv[1])
print(pairrip.__version__, importlib.metadata.version('pairrip'))" "${destdir}${prefix}/${folder}")
  if(NOT output STREQUAL "${VERSION} ${VERSION}\n")
    message(FATAL_ERROR "the module under ${prefix}/${folder} says ${output}")
  endif()
  foreach(file pairrip/py.typed pairrip/_version.py pairrip-${VERSION}.dist-info/METADATA)
    if(NOT EXISTS "${destdir}${prefix}/${folder}/${file}")
      message(FATAL_ERROR "not installed: ${prefix}/${folder}/${file}")
    endif()
  endforeach()
  message(STATUS "${prefix}: the module in ${folder}, where the Python looks")
endforeach()
