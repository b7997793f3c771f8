# Run by cpack on the staged files, just before it packs them.

# Directories made on the way to an installed file take the builder's umask
# (cmake creates them with mkdir(2) and a mode that the umask trims), but a
# package's directories must be 0755 whatever it was.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
list(APPEND staged "${CPACK_TEMPORARY_DIRECTORY}")
foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()

# A plain strip keeps the compilers' version notes; Debian's own packaging
# drops them too.
if(CPACK_CALC16_ELF_STRIP)
    list(FILTER staged INCLUDE REGEX "/bin/calc16$")
    foreach(program IN LISTS staged)
        execute_process(COMMAND "${CPACK_CALC16_ELF_STRIP}" --remove-section=.comment
                                --remove-section=.note "${program}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
