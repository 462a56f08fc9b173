# Cross-building for 64-bit Windows from Linux with MinGW-w64. The -posix compilers carry
# std::thread, which packing needs; the programs link statically so that each .exe needs only
# the DLLs Windows itself has, and the tests run under wine through ctest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KOB_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KOB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KOB_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW tree; programs run on the build machine. Header-only
# packages of the build machine (CLI11) are found through explicit hints, not this root.
set(CMAKE_FIND_ROOT_PATH /usr/${KOB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
