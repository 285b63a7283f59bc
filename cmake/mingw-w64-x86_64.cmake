# Cross-compiles extsweep for 64-bit Windows with the MinGW-w64 toolchain (Debian:
# g++-mingw-w64-x86-64, binutils-mingw-w64-x86-64). Programs the build runs go through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
# The -posix variants carry std::thread (GCC 12's default win32 thread model has none); the
# build links their thread library statically, so the .exe still needs nothing beside it.
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

find_program(EXTSWEEP_WINE wine)
if(EXTSWEEP_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${EXTSWEEP_WINE})
endif()
