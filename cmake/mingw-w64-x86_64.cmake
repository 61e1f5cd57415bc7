# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (posix threads, for
# std::thread and friends). Used for Qt itself and for the program: ./scripts/windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SUBCLOCK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SUBCLOCK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SUBCLOCK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SUBCLOCK_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW tree only, never from the Linux host; CMake packages
# also from the prefixes given on the command line (the Windows Qt, the host Qt's tools).
set(CMAKE_FIND_ROOT_PATH /usr/${SUBCLOCK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
