# The parts of the static C and C++ run-time that the Windows program links and that Debian builds
# for i686 (CMOV), rebuilt for i586 from Debian's sources of the same versions, with the flags and
# configuration of Debian's build; only -march differs. With the flags of Debian's build and
# -march left at the compiler's default, each piece compiles to the code of the library's member
# it replaces (tests/windows/check-run-time-rebuild compares them).
#
#   GCC (package gcc-12-source, /usr/src/gcc-12): the unwinder and the emulated thread-local
#     storage of libgcc_eh, the exception handling and operator new of libsupc++.
#   MinGW-w64 (its Debian source package, fetched by tools/install-deps.sh windows into
#     /usr/src/mingw-w64-source): the program's start-up (crt2.o) and the run-time relocation.
#
# fwu_use_i586_run_time(target) links the pieces into a program: the objects before the
# libraries, so that the libraries' members of the same names are not pulled in, and crt2.o
# found through -B in place of the installed one.

set(FWU_RUN_TIME_MARCH "-march=i586;-mtune=generic"
    CACHE STRING "Processor flags of the rebuilt run-time pieces")
string(REGEX MATCH "^[0-9]+" fwu_gcc_major ${CMAKE_CXX_COMPILER_VERSION})
set(FWU_GCC_SOURCE_DIR /usr/src/gcc-${fwu_gcc_major} CACHE PATH "Debian's gcc-N-source")
set(FWU_MINGW_SOURCE_DIR /usr/src/mingw-w64-source CACHE PATH "Debian's mingw-w64 source package")

enable_language(C)

set(fwu_rt_dir ${CMAKE_BINARY_DIR}/run-time)
set(fwu_rt_src ${fwu_rt_dir}/src)

# The versions: the GCC source of the compiler's major version (Debian's compiler names no
# finer version; check-run-time-rebuild shows that the source is the compiler's), and the
# MinGW-w64 of the installed headers.
file(GLOB fwu_gcc_tarballs ${FWU_GCC_SOURCE_DIR}/gcc-${fwu_gcc_major}.*-dfsg.tar.xz)
list(LENGTH fwu_gcc_tarballs fwu_count)
if(fwu_count EQUAL 1)
  string(REGEX MATCH "gcc-([0-9.]+)-dfsg" match ${fwu_gcc_tarballs})
  set(fwu_gcc_version ${CMAKE_MATCH_1})
else()
  set(fwu_gcc_version ${fwu_gcc_major}.x)
endif()
file(STRINGS /usr/${FWU_MINGW_PREFIX}/include/_mingw_mac.h fwu_mingw_version_lines
     REGEX "#define __MINGW64_VERSION_(MAJOR|MINOR|BUGFIX) ")
foreach(part MAJOR MINOR BUGFIX)
  string(REGEX MATCH "__MINGW64_VERSION_${part} ([0-9]+)" match "${fwu_mingw_version_lines}")
  list(APPEND fwu_mingw_version_parts ${CMAKE_MATCH_1})
endforeach()
list(JOIN fwu_mingw_version_parts "." fwu_mingw_version)

set(fwu_gcc_tarball ${FWU_GCC_SOURCE_DIR}/gcc-${fwu_gcc_version}-dfsg.tar.xz)
set(fwu_mingw_tarball ${FWU_MINGW_SOURCE_DIR}/mingw-w64_${fwu_mingw_version}.orig.tar.bz2)
foreach(tarball ${fwu_gcc_tarball} ${fwu_mingw_tarball})
  if(NOT EXISTS ${tarball})
    message(FATAL_ERROR "Run-time: ${tarball} is missing: the Windows build rebuilds parts of "
                        "the run-time from it; tools/install-deps.sh windows installs it")
  endif()
endforeach()

set(fwu_gcc_root gcc-${fwu_gcc_version})
set(fwu_mingw_root mingw-w64-v${fwu_mingw_version})
# What the pieces and their headers need, whole folders where they read many headers.
set(fwu_gcc_files libgcc include libstdc++-v3/libsupc++ gcc/tsystem.h gcc/coretypes.h)
set(fwu_mingw_files mingw-w64-crt/crt mingw-w64-crt/include)

# Unpacks the files named from a tarball into fwu_rt_src, once for each tarball.
function(fwu_unpack tarball root)
  set(stamp ${fwu_rt_src}/${root}.unpacked)
  if(EXISTS ${stamp})
    return()
  endif()
  set(members)
  foreach(file ${ARGN})
    list(APPEND members ${root}/${file})
  endforeach()
  file(MAKE_DIRECTORY ${fwu_rt_src})
  execute_process(COMMAND tar -xf ${tarball} -C ${fwu_rt_src} ${members}
                  RESULT_VARIABLE result ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Run-time: cannot unpack the sources from ${tarball}:\n${output}")
  endif()
  file(WRITE ${stamp} "${tarball}\n")
endfunction()
fwu_unpack(${fwu_gcc_tarball} ${fwu_gcc_root} ${fwu_gcc_files})
fwu_unpack(${fwu_mingw_tarball} ${fwu_mingw_root} ${fwu_mingw_files})

# libgcc's configuration headers as GCC's build makes them for this target. Of the target's
# macros the unwinder reads, the libgcc build sees the compiler's __LIBGCC_* predefines
# (-fbuilding-libgcc); GCC is configured with release checking, which keeps gcc_assert.
set(fwu_libgcc_config ${fwu_rt_dir}/libgcc-config)
file(MAKE_DIRECTORY ${fwu_libgcc_config})
file(WRITE ${fwu_libgcc_config}/tconfig.h
     "#ifndef USED_FOR_TARGET\n#define USED_FOR_TARGET\n#endif\n#define ENABLE_RUNTIME_CHECKING 1\n")
file(WRITE ${fwu_libgcc_config}/tm.h "#define DWARF_REG_TO_UNWIND_COLUMN(REGNO) (REGNO)\n")
file(WRITE ${fwu_libgcc_config}/libgcc_tm.h "")
configure_file(${fwu_rt_src}/${fwu_gcc_root}/libgcc/config/i386/gthr-win32.h
               ${fwu_libgcc_config}/gthr-default.h COPYONLY)
configure_file(${fwu_rt_src}/${fwu_gcc_root}/libgcc/config/i386/w32-unwind.h
               ${fwu_libgcc_config}/md-unwind-support.h COPYONLY)

set(fwu_gcc ${fwu_rt_src}/${fwu_gcc_root})
set(fwu_mingw ${fwu_rt_src}/${fwu_mingw_root}/mingw-w64-crt)
# Each piece: the flags of Debian's build of its library (without its warnings and debug
# information, which do not change the code).
set(FWU_RUN_TIME_LIBGCC_FLAGS -O2 -DIN_LIBGCC2 -fbuilding-libgcc -fno-stack-protector -fexceptions
    -I${fwu_libgcc_config} -I${fwu_gcc}/libgcc -I${fwu_gcc}/gcc -I${fwu_gcc}/include)
set(FWU_RUN_TIME_LIBSUPCXX_FLAGS -O2 -fno-implicit-templates -ffunction-sections -fdata-sections
    -I${fwu_gcc}/libstdc++-v3/libsupc++ -I${fwu_gcc}/libgcc)
set(FWU_RUN_TIME_CRT_FLAGS -O2 -pipe -std=gnu99 -D_CRTBLD -D_WIN32_WINNT=0x0f00
    -D__MSVCRT_VERSION__=0x700 -D__USE_MINGW_ANSI_STDIO=0 -m32 -D_SYSCRT=1 -DCRTDLL=1
    -I${fwu_mingw}/include)
# piece name | compiler | flags variable | source | library | the member it replaces (- for an
# object of its own)
set(FWU_RUN_TIME_PIECES
    "unwind-dw2|C|LIBGCC|${fwu_gcc}/libgcc/unwind-dw2.c|libgcc_eh.a|unwind-dw2.o"
    "unwind-dw2-fde|C|LIBGCC|${fwu_gcc}/libgcc/unwind-dw2-fde.c|libgcc_eh.a|unwind-dw2-fde.o"
    "emutls|C|LIBGCC|${fwu_gcc}/libgcc/emutls.c|libgcc_eh.a|emutls.o"
    "eh_personality|CXX|LIBSUPCXX|${fwu_gcc}/libstdc++-v3/libsupc++/eh_personality.cc|libstdc++.a|eh_personality.o"
    "eh_alloc|CXX|LIBSUPCXX|${fwu_gcc}/libstdc++-v3/libsupc++/eh_alloc.cc|libstdc++.a|eh_alloc.o"
    "eh_terminate|CXX|LIBSUPCXX|${fwu_gcc}/libstdc++-v3/libsupc++/eh_terminate.cc|libstdc++.a|eh_terminate.o"
    "eh_catch|CXX|LIBSUPCXX|${fwu_gcc}/libstdc++-v3/libsupc++/eh_catch.cc|libstdc++.a|eh_catch.o"
    "new_op|CXX|LIBSUPCXX|${fwu_gcc}/libstdc++-v3/libsupc++/new_op.cc|libstdc++.a|new_op.o"
    "pseudo-reloc|C|CRT|${fwu_mingw}/crt/pseudo-reloc.c|libmingw32.a|lib32_libmingw32_a-pseudo-reloc.o"
    "pesect|C|CRT|${fwu_mingw}/crt/pesect.c|libmingw32.a|lib32_libmingw32_a-pesect.o"
    "crt2|C|CRT|${fwu_mingw}/crt/crtexe.c|crt2.o|-")

set(fwu_rt_objects)
set(fwu_rt_table "")
foreach(piece ${FWU_RUN_TIME_PIECES})
  string(REPLACE "|" ";" fields "${piece}")
  list(GET fields 0 name)
  list(GET fields 1 language)
  list(GET fields 2 flags)
  list(GET fields 3 source)
  list(GET fields 4 library)
  list(GET fields 5 member)
  if(name STREQUAL "crt2")
    set(object ${fwu_rt_dir}/startfiles/crt2.o)  # found through -B by the compiler driver
  else()
    set(object ${fwu_rt_dir}/objects/${name}.o)
    list(APPEND fwu_rt_objects ${object})
  endif()
  get_filename_component(object_dir ${object} DIRECTORY)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
    COMMAND ${CMAKE_${language}_COMPILER} ${FWU_RUN_TIME_${flags}_FLAGS} ${FWU_RUN_TIME_MARCH} -w
            -c ${source} -o ${object}
    DEPENDS ${source}
    COMMENT "Rebuilding the run-time's ${name} for ${FWU_RUN_TIME_MARCH}"
    VERBATIM)
  list(APPEND fwu_rt_outputs ${object})
  # For the comparison with the libraries' members: name, command line, member.
  string(REPLACE ";" " " command "${CMAKE_${language}_COMPILER} ${FWU_RUN_TIME_${flags}_FLAGS} -c ${source}")
  string(APPEND fwu_rt_table "${name}\t${library}\t${member}\t${command}\n")
endforeach()
file(WRITE ${fwu_rt_dir}/pieces.tsv "${fwu_rt_table}")
add_custom_target(fwu_i586_run_time DEPENDS ${fwu_rt_outputs})

function(fwu_use_i586_run_time target)
  add_dependencies(${target} fwu_i586_run_time)
  target_link_libraries(${target} PRIVATE ${fwu_rt_objects})
  target_link_options(${target} PRIVATE -B${fwu_rt_dir}/startfiles/)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${fwu_rt_outputs})
endfunction()
