# What a release ships and how CPack packs it. The native build becomes a Debian package
# (binary, manual page, copyright file); the Windows build becomes a .zip that holds the .exe
# and a short README.txt, to be unzipped and run where it lands.

if(WIN32)
    # Windows users open the readme with Notepad, so it gets CR LF line ends.
    configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
else()
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME extsweep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the extsweep authors")
set(CPACK_PACKAGE_CONTACT "extsweep developers <bugs@extsweep.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://extsweep.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delete files by extension in a folder tree")
set(CPACK_PACKAGE_DESCRIPTION [=[
extsweep deletes files by extension in a folder and all of its sub-folders,
for example the object, incremental link and precompiled header files that a
build leaves behind (extsweep -ext obj,ilk,pch). It writes one line per file
and a totals line, never deletes a folder and never follows a link to a folder.
Its report mode (-test) lists what would go without deleting anything.]=])
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
else()
    set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies (libc6, libstdc++6, libgcc-s1 and their versions) are read off the binary
# by dpkg-shlibdeps; without it CPack would quietly write a package that depends on nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CPACK_GENERATOR STREQUAL "DEB")
    find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
    if(NOT DPKG_SHLIBDEPS_EXECUTABLE)
        message(WARNING "dpkg-shlibdeps (package dpkg-dev) not found: "
                        "a .deb made now would lack its dependencies")
    endif()
endif()

# The source archive holds what git tracks, not what was built next to it.
set(CPACK_SOURCE_GENERATOR TGZ)
# (Regular expressions, escaped twice: once here and once in the generated CPack config.)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build/" "/bench/trees/")

include(CPack)
