# The Debian package holds the installed tree; the tarball adds the installer beside it.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_VORLUNE_PACKAGE_PROJECTS}")
    include("${CMAKE_CURRENT_LIST_DIR}/dlopen-depends.cmake")
else()
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_VORLUNE_TARBALL_PROJECTS}")
endif()
