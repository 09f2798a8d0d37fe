# The Debian package of the command-line tool, made by CPack from the install rules:
#   /usr/bin/tessor, /usr/share/tessor/esig/*.esig (where the tool looks by default),
#   /usr/share/tessor/tessor.schema.json, /usr/share/man/man1/tessor.1.gz.
# scripts/package runs cpack over the linux build; the file is tessor_VERSION_amd64.deb.
include(GNUInstallDirs)

install(TARGETS tessor_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${tessor_sample_signatures} DESTINATION ${CMAKE_INSTALL_DATADIR}/tessor/esig)
install(FILES ${CMAKE_SOURCE_DIR}/schema/tessor.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/tessor)

# The manual page, with the version written in, compressed as Debian keeps them.
find_program(TESSOR_GZIP gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/doc/tessor.1 ${CMAKE_BINARY_DIR}/man/tessor.1 @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/man/tessor.1.gz
  COMMAND ${TESSOR_GZIP} -9n -c ${CMAKE_BINARY_DIR}/man/tessor.1 > ${CMAKE_BINARY_DIR}/man/tessor.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/man/tessor.1
  VERBATIM)
add_custom_target(tessor_man ALL DEPENDS ${CMAKE_BINARY_DIR}/man/tessor.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/man/tessor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessor")
set(CPACK_PACKAGE_CONTACT "Tessor developers <tessor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "static analyser for Windows PE files")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessor reads Windows PE files (.exe, .dll, .sys) and prints their header information, imports, sections, exports, debug directory, embedded images, protector markers, library-signature matches, resources, hashes, signature and strings, and the code section split into subroutines with pseudo-code in Chinese, as text, TSV or JSON, for one file or millions.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries the program links (libc, libstdc++, libcrypto of OpenSSL) found by
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME "tessor_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
include(CPack)
