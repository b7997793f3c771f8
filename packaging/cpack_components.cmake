# Read by cpack once per generator, before it makes the package.

# The packages' times: every file and archive member is dated
# SOURCE_DATE_EPOCH, which cpack's archives honour, so that the same
# sources give the same bytes whenever they are packed. Where the builder
# has not set it: the time of the last commit, or, outside a git checkout
# (a source release unpacked), the time of CMakeLists.txt, which a release
# tarball dates at that commit.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "")
    if(CPACK_CALC16_GIT)
        execute_process(COMMAND "${CPACK_CALC16_GIT}" rev-parse --show-toplevel
            WORKING_DIRECTORY "${CPACK_CALC16_SOURCE_DIR}"
            OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
        # Only the checkout that is this source tree: not one it was
        # unpacked inside.
        file(REAL_PATH "${CPACK_CALC16_SOURCE_DIR}" source)
        if(status EQUAL 0)
            file(REAL_PATH "${top}" top)
        endif()
        if(status EQUAL 0 AND top STREQUAL source)
            execute_process(COMMAND "${CPACK_CALC16_GIT}" log -1 --format=%ct
                WORKING_DIRECTORY "${CPACK_CALC16_SOURCE_DIR}"
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        file(TIMESTAMP "${CPACK_CALC16_SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
# A ZIP entry's time is written as local time: UTC for everyone.
set(ENV{TZ} UTC0)

# The source package is the source tree (CPACK_INSTALLED_DIRECTORIES) and
# nothing installed.
if(CPACK_INSTALLED_DIRECTORIES)
    return()
endif()

if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(FATAL_ERROR "calc16: no Debian architecture is known for the target "
        "'${CPACK_CALC16_UNLABELLED_TARGET}', so the .deb cannot be labelled; configure with "
        "-D CPACK_DEBIAN_PACKAGE_ARCHITECTURE=NAME to name it")
endif()

# Each package takes the program and the files that its own format asks
# for.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(calc16_components program debian)
else()
    set(calc16_components program archive)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS calc16_components)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_CALC16_BINARY_DIR}" calc16 ${component} /)
endforeach()
