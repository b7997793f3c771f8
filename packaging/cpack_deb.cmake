# Run by cpack once the packages are made. cpack writes the .deb's three ar
# members with the modes their files had while it made them, which the
# builder's umask trims (0600 under 077); dpkg-deb writes 0644, and so does
# this, into each member's header in place (mode: 8 bytes at offset 40 of
# the 60-byte header; the size, 10 bytes at 48, leads to the next).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(mode "100644  ")
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/calc16-ar-mode" "${mode}")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    file(SIZE "${deb}" size)
    file(READ "${deb}" magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "calc16: ${deb} is not an ar archive")
    endif()
    set(offset 8)
    while(offset LESS size)
        file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 58 2 end)
        if(NOT end STREQUAL "`\n")
            message(FATAL_ERROR "calc16: ${deb} has no ar member header at byte ${offset}")
        endif()
        string(SUBSTRING "${header}" 40 8 member_mode)
        if(NOT member_mode STREQUAL mode)
            math(EXPR at "${offset} + 40")
            execute_process(COMMAND dd "of=${deb}" bs=1 seek=${at} conv=notrunc status=none
                INPUT_FILE "${CPACK_TOPLEVEL_DIRECTORY}/calc16-ar-mode"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()
        string(SUBSTRING "${header}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        # Members start at even offsets.
        math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
endforeach()
file(REMOVE "${CPACK_TOPLEVEL_DIRECTORY}/calc16-ar-mode")
