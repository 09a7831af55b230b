# Cross-compiling for 64-bit Windows with Debian's mingw-w64, in its POSIX
# threading variant (the win32 one has no std::mutex or std::thread). Every
# program is linked statically, so that zelmconv.exe is one file that needs
# no DLL beside it. Programs built here run under wine (tools/wine-run), in a
# wine prefix of the build directory's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread all go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and test discovery run the programs through wine, in the prefix
# <build directory>/wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run ${CMAKE_BINARY_DIR}/wine)
