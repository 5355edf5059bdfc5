# Windows x86-64 cross-build with Debian's mingw-w64 (POSIX threads flavour, so std::thread and
# std::mutex work). Everything is linked statically: the programs run on a bare Windows without
# the compiler's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZH_MINGW_TRIPLE}-windres)

# Libraries and headers come only from the mingw tree (zlib, libgcrypt, libgpg-error); the
# host's /usr/include never joins the include path. Header-only Boost and nlohmann/json reach
# the build through a folder that holds only them (cmake/platform-windows.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${ZH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release programs carry no symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
