# Cross-build for 64-bit Windows with mingw-w64; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LOBRA_MINGW_PREFIX x86_64-w64-mingw32)

# The posix thread model gives std::thread; its run time is linked statically.
find_program(CMAKE_C_COMPILER NAMES ${LOBRA_MINGW_PREFIX}-gcc-posix ${LOBRA_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LOBRA_MINGW_PREFIX}-g++-posix ${LOBRA_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${LOBRA_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${LOBRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is self-contained, so Wine needs no mingw DLLs on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# One Wine prefix per build tree, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env "LOBRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
