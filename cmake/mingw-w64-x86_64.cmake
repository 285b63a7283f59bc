# Cross-compiles extsweep for 64-bit Windows with the MinGW-w64 toolchain (Debian:
# g++-mingw-w64-x86-64, binutils-mingw-w64-x86-64). Programs the build runs go through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model, so that std::thread and std::mutex are there; the .exe links
# winpthread in statically (-static), so it still needs no DLL beyond the system's own.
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
