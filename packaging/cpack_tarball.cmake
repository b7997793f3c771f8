# Run by cpack once the packages are made. cpack's archives record the
# builder as each file's owner, and GNU tar, unpacking as root, hands the
# files to that user id; a release tarball names root instead. It is packed
# again as cpack would have: in name order, every entry dated
# SOURCE_DATE_EPOCH (packaging/cpack_components.cmake), and no name or time
# in the gzip header, so the same files give the same bytes; the source
# package's files, copied from a checkout made under any umask, read and
# write for their owner and readable by all. The .deb is left alone here:
# cpack already writes root there.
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
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                tar --format=gnu --sort=name --mtime=@$ENV{SOURCE_DATE_EPOCH}
                    --owner=0 --group=0 --numeric-owner --mode=u+rw,go=rX
                    -cf - -C "${parent}" "${top}"
        COMMAND gzip -9n
        OUTPUT_FILE "${tarball}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
