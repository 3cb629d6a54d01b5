# install_man_page(PAGE COMPONENT): installs doc/PAGE (pairrip.1) in its
# section's folder, as the project's version made it: the version written
# into its .TH line (@PROJECT_VERSION@), and compressed as Debian wants
# man pages (gzip -9n: no name and no time, the same bytes from the same
# page).
find_program(GZIP_PROGRAM gzip REQUIRED)

function(install_man_page page component)
  set(written ${PROJECT_BINARY_DIR}/man/${page})
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page} ${written} @ONLY)
  add_custom_command(OUTPUT ${written}.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${written}
    DEPENDS ${written}
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${written}.gz)
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section ${page})
  install(FILES ${written}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT ${component})
endfunction()
