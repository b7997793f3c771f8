# cmake -DGIT=... -DGZIP=... -DSOURCE=DIR -DNAME=calc16-X.Y.Z -DOUTPUT=FILE -P source_release.cmake
# The source release: what git tracks at HEAD, under one top directory
# NAME/. git archive dates every entry at the commit's time and takes each
# file's mode from git (0644, or 0755 for an executable), not from the
# checkout; gzip -n writes no name or time. So one commit gives one
# tarball, whoever makes it, wherever and whenever.
if(NOT GIT)
    message(FATAL_ERROR "the source release is made with git, which was not found")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE}" rev-parse --verify --quiet HEAD^{commit}
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the source release is made from a git checkout; ${SOURCE} is none")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes)
if(changes)
    message(WARNING "${SOURCE} has changes not committed, which the release leaves out:\n${changes}")
endif()
execute_process(
    COMMAND "${GIT}" -C "${SOURCE}" -c tar.umask=0022 archive --format=tar --prefix=${NAME}/ ${commit}
    COMMAND "${GZIP}" -9n
    OUTPUT_FILE "${OUTPUT}.part"
    COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
string(SUBSTRING "${commit}" 0 12 short)
message(STATUS "Made ${OUTPUT} from commit ${short}")
