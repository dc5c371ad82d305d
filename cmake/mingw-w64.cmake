# The part of cross-compiling with Debian's mingw-w64 that both Windows
# targets share; cmake/mingw-i686.cmake and cmake/mingw-x86_64.cmake set
# CMAKE_SYSTEM_PROCESSOR and QUARN_MINGW_TRIPLE and include it.
#
# The posix thread model is named explicitly so that the build does not
# depend on which variant update-alternatives happens to select; its
# runtime (libgcc, libstdc++, winpthread) is linked statically by the
# project's WIN32 branch, so the DLL needs no runtime DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUARN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUARN_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUARN_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the target's sysroot (and from prefixes
# that the caller adds, such as the cross-built codec); programs from the
# build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUARN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
