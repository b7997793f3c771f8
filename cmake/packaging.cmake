# The packages cpack makes: the .deb, labelled with the target's Debian
# architecture, with its lintian overrides; the tarball; on Windows the ZIP;
# and the scripts that make them reproducible (packaging/). The top
# CMakeLists.txt includes CPack once cmake/source_release.cmake has added
# the source package's settings.

# Each value reaches cpack as it is here, not read again as CMake code.
set(CPACK_VERBATIM_VARIABLES ON)

# A static program is an error to lintian unless overridden, with the
# reason: the freestanding program always is, the C library build where
# CALC16_STATIC links it so. The override goes into the .deb, and into a
# plain install into /usr on a Debian system, which is how a distribution's
# own build fills its package (dh_auto_install); elsewhere, /usr/local or a
# home directory, no lintian looks for it.
# The freestanding program, being position-independent, lintian takes for a
# shared library instead, which its override says.
set(calc16_lintian_overrides ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
if(CALC16_FREESTANDING)
    set(calc16_lintian_overrides ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-static-pie)
endif()
if(NOT WIN32 AND (CALC16_FREESTANDING OR CALC16_STATIC))
    set(calc16_overrides_dir ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
    install(FILES ${calc16_lintian_overrides} DESTINATION ${calc16_overrides_dir}
        RENAME calc16 COMPONENT debian EXCLUDE_FROM_ALL)
    find_program(CALC16_DPKG dpkg)
    mark_as_advanced(CALC16_DPKG)
    if(CALC16_DPKG)
        install(CODE "
            if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
                file(INSTALL \"${calc16_lintian_overrides}\"
                     DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${calc16_overrides_dir}\" RENAME calc16)
            endif()" COMPONENT program)
    endif()
endif()
install(FILES LICENSE README.md DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)

if(MINGW)
    # The linker writes the time of the link into the executable's header
    # (TimeDateStamp) unless told not to; without it, the same sources give
    # the same calc16.exe.
    target_link_options(calc16 PRIVATE LINKER:--no-insert-timestamp)
endif()

set(CPACK_PACKAGE_NAME calc16)
if(WIN32)
    # A Windows archive is unpacked and used where it lies (cmake/install.cmake).
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_PACKAGE_VENDOR "calc16 developers")
set(CALC16_MAINTAINER "calc16 developers <maintainers@calc16.invalid>"
    CACHE STRING "Maintainer named in the Debian package: Name <address>")
set(CPACK_PACKAGE_CONTACT "${CALC16_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CALC16_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-shot 16-bit integer calculator for the console")
set(CPACK_PACKAGE_DESCRIPTION
    "calc16 reads two integers and an operator (+ - * / %) from standard input,\n\
computes the result in 16-bit two's-complement arithmetic, and writes it in\n\
decimal with no line end. Where the input allows, it leaves what follows the\n\
calculation to whoever reads standard input next.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND CMAKE_STRIP)
    set(CPACK_CALC16_ELF_STRIP ${CMAKE_STRIP})
endif()
if(NOT CALC16_FREESTANDING AND NOT CALC16_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The .deb is labelled with the Debian architecture of the target, which
# cpack by itself takes from the machine that builds (dpkg
# --print-architecture): the compiler's target named the Debian way, by
# dpkg-architecture where it is installed, else by the Debian names in the
# architectures' facts (cmake/architecture.cmake). A target that neither
# names is left unlabelled, and cpack -G DEB then says so
# (packaging/cpack_components.cmake), unless the builder gives
# -D CPACK_DEBIAN_PACKAGE_ARCHITECTURE=NAME.
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    find_program(CALC16_DPKG_ARCHITECTURE dpkg-architecture)
    mark_as_advanced(CALC16_DPKG_ARCHITECTURE)
    set(calc16_debian_architecture "")
    if(calc16_target AND CALC16_DPKG_ARCHITECTURE)
        # -f: the target given, not the one of a dpkg-buildpackage around.
        execute_process(
            COMMAND ${CALC16_DPKG_ARCHITECTURE} -f -t ${calc16_target} -q DEB_HOST_ARCH
            OUTPUT_VARIABLE calc16_debian_architecture OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            set(calc16_debian_architecture "")
        endif()
    endif()
    if(NOT calc16_debian_architecture)
        set(calc16_debian_architecture "${calc16_target_debian_name}")
    endif()
    if(calc16_debian_architecture)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${calc16_debian_architecture})
    else()
        set(CPACK_CALC16_UNLABELLED_TARGET "${calc16_target}")
    endif()
endif()

# What the packages' times come from, decided when cpack runs
# (packaging/cpack_components.cmake): SOURCE_DATE_EPOCH if it is set, else
# the time of the last commit.
find_package(Git QUIET)
set(CPACK_CALC16_GIT "${GIT_EXECUTABLE}")
set(CPACK_CALC16_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_CALC16_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_components.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack_tarball.cmake
    ${PROJECT_SOURCE_DIR}/packaging/cpack_deb.cmake ${PROJECT_SOURCE_DIR}/packaging/cpack_zip.cmake)

