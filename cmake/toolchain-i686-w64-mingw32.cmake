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

# The targets include Pentium-class processors without CMOV: the program's own code is built for
# the i586 instruction set (the compiler's default is i686). Each function and datum in a section
# of its own, so that the linker leaves out what nothing uses; unwind tables only where an
# exception may pass.
set(fwu_flags "-march=i586 -mtune=generic -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${fwu_flags} -fno-asynchronous-unwind-tables")
set(CMAKE_CXX_FLAGS_INIT "${fwu_flags} -fno-asynchronous-unwind-tables")

# No run-time DLL of the compiler: libgcc and libstdc++ are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Release for size (-Os; GCC 12's -O3 reports false -Wrestrict overlaps inside std::string): the
# program spends its time waiting for the drive and the user. The firmware layer, whose RebuildBank
# the update's worker runs, is built at -O2 all the same (CMakeLists.txt).
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of the Release build")
