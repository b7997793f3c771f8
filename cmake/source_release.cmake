# The source packages: cpack's (the source tree as it lies) and the
# release, dist (what git tracks).

# cpack's source package (cmake --build build --target package_source) is
# the source tree as it lies, without build trees or git's files; the
# release, dist below, is what git tracks.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_pattern "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" binary_pattern "${PROJECT_BINARY_DIR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "^${binary_pattern}/" "^${source_pattern}/(build|out)/"
    "^${source_pattern}/\\.git(/|$)" "/compile_commands\\.json$" "/crash-[^/]*$" "~$" "\\.swp$")

# The source release: what git tracks at HEAD, as calc16-VERSION.tar.gz in
# the build directory, with the commit's time on every file.
add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE} -DGZIP=${CALC16_GZIP}
            -DSOURCE=${PROJECT_SOURCE_DIR} -DNAME=calc16-${PROJECT_VERSION}
            -DOUTPUT=${PROJECT_BINARY_DIR}/calc16-${PROJECT_VERSION}.tar.gz
            -P ${PROJECT_SOURCE_DIR}/packaging/source_release.cmake
    VERBATIM)
