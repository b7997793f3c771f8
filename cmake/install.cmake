# The manual page and the copyright file, made from their templates, and
# what is installed where: the program, its manual page and the documents.

include(GNUInstallDirs)

# The manual page carries the version from project(); what is installed is
# compressed as Debian wants it (-n: no name or time stamp, so the bytes
# depend on the text alone).
find_program(CALC16_GZIP gzip REQUIRED)
configure_file(man/calc16.1.in man/calc16.1 @ONLY)
set(CALC16_MAN_PAGE ${PROJECT_BINARY_DIR}/man/calc16.1)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission is hereby granted" terms)
string(SUBSTRING "${license}" ${terms} -1 license)
string(STRIP "${license}" license)
# A license text in a Debian copyright file is indented, with " ." for an
# empty line.
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " CALC16_LICENSE_TEXT " ${license}")
configure_file(packaging/copyright.in packaging/copyright @ONLY)
set(compressed ${PROJECT_BINARY_DIR}/compressed)
add_custom_command(
    OUTPUT ${compressed}/calc16.1.gz ${compressed}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${CALC16_MAN_PAGE} ${PROJECT_SOURCE_DIR}/packaging/changelog
            ${compressed}
    COMMAND ${CALC16_GZIP} -9nf ${compressed}/calc16.1 ${compressed}/changelog
    DEPENDS ${CALC16_MAN_PAGE} packaging/changelog
    VERBATIM)
add_custom_target(calc16_compressed ALL DEPENDS ${compressed}/calc16.1.gz ${compressed}/changelog.gz)

# install() gives files 0755 or 0644 whatever the umask; the packages'
# directories are seen to in packaging/cpack_staging.cmake.
# Components: "program" goes everywhere; "doc" only with cmake --install;
# "debian" only into the .deb and "archive" only into the tarball.
if(WIN32)
    # A Windows archive is unpacked and used where it lies: the program at
    # its top, with no manual page, which Windows has no reader for.
    install(TARGETS calc16 RUNTIME DESTINATION . COMPONENT program)
else()
    install(TARGETS calc16 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
    install(FILES ${compressed}/calc16.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${compressed}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
