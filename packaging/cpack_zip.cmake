# Run by cpack once the packages are made. cpack's ZIP, written by
# libarchive, gives each entry a Unix extra field (Info-ZIP's 0x7875) with
# the builder's user and group ids, which CMake 3.25 has no setting for: two
# builders, two archives, and a Windows archive has no use for an owner. It
# is packed again by Info-ZIP's zip with no extra field at all (-X), in name
# order, every entry dated SOURCE_DATE_EPOCH
# (packaging/cpack_components.cmake) in UTC, and with no directory entries,
# as cpack's had none; with ZIPOPT and ZIP unset, through which a builder's
# own options would reach zip.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
    return()
endif()
find_program(CALC16_ZIP zip)
if(NOT CALC16_ZIP)
    message(STATUS "calc16: no zip (Info-ZIP), so ${CPACK_PACKAGE_FILES} keeps the builder's user and group ids")
    return()
endif()
get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${parent}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT files)
list(JOIN files "\n" names)
set(list_file "${CPACK_TOPLEVEL_DIRECTORY}/calc16-zip-names")
file(WRITE "${list_file}" "${names}\n")
# A ZIP entry's time is its file's, in local time; string(TIMESTAMP) gives
# SOURCE_DATE_EPOCH's, which is set by now.
string(TIMESTAMP stamp "%Y%m%d%H%M.%S" UTC)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 touch -t ${stamp} ${files}
    WORKING_DIRECTORY "${parent}" COMMAND_ERROR_IS_FATAL ANY)
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    file(REMOVE "${archive}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env --unset=ZIPOPT --unset=ZIP TZ=UTC0 LC_ALL=C
                "${CALC16_ZIP}" -q -X -D -9 -@ "${archive}"
        WORKING_DIRECTORY "${parent}"
        INPUT_FILE "${list_file}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE "${list_file}")
