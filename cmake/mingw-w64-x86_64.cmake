# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads variant, which
# Qt's std::thread and std::mutex use). Programs found during the build (moc, rcc, the icon
# renderer) are the host's; libraries, headers and packages come from the target's root only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FOLIVRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FOLIVRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FOLIVRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FOLIVRA_MINGW_TRIPLET}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${FOLIVRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

