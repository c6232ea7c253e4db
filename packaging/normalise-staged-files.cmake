# Run by CPack on the staged tree before it is packed: binaries stripped, the same modes
# and times whatever the build machine's umask and clock, so that two builds of one commit
# give the same package.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set; build packages with scripts/package.sh")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path ${staged})
    if(IS_DIRECTORY "${path}")
        file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        continue()
    endif()
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        # Plug-in libraries keep their exported entry points; programs lose every symbol.
        if(path MATCHES "\\.so$")
            execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note "${path}"
                            COMMAND_ERROR_IS_FATAL ANY)
        else()
            execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${path}" COMMAND_ERROR_IS_FATAL ANY)
        endif()
    endif()
    # Programs and scripts in bin/ and the tarball's installer run; everything else is data.
    if(path MATCHES "/bin/[^/]+$" OR path MATCHES "/install\\.sh$")
        file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                COMMAND_ERROR_IS_FATAL ANY)
