# Read by cpack once per generator: each package takes the program and the
# files that its own format asks for.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(calc16_components program debian)
else()
    set(calc16_components program archive)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS calc16_components)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_CALC16_BINARY_DIR}" calc16 ${component} /)
endforeach()
