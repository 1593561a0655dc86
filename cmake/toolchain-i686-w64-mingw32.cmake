# Cross build of the Windows program: MinGW-w64 for 32-bit Windows, the compiler of the win32
# thread model (no std::thread, no winpthread DLL), static C and C++ run-time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FWU_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FWU_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${FWU_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${FWU_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${FWU_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${FWU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program's compiler flags (processor set, sections, size) are set in CMakeLists.txt, so that
# an existing build directory takes them too.

# No run-time DLL of the compiler: libgcc and libstdc++ are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
