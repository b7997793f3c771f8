# Run by cpack once the packages are made. cpack's archives record the
# builder as each file's owner, and GNU tar, unpacking as root, hands the
# files to that user id; a release tarball names root instead. The .deb is
# left alone: cpack already writes root there.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
    return()
endif()
execute_process(COMMAND tar --version OUTPUT_VARIABLE version ERROR_QUIET)
if(NOT version MATCHES "GNU tar")
    message(STATUS "calc16: no GNU tar, so ${CPACK_PACKAGE_FILES} keeps the builder as owner")
    return()
endif()
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
foreach(tarball IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND tar --owner=0 --group=0 --numeric-owner -czf "${tarball}" -C "${parent}" "${top}"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
