# The firmware set that the program embeds (see tools/firmware_set/firmware_set.h for its files).
#
#   -DFWU_FIRMWARE_DIR=DIR  a set packed by fwu_pack_firmware
#   resources/firmware/     used when it holds a set and no directory is given
#   otherwise               stand-in banks generated from FWU_STANDIN_SEED at configure time
#
# The stored banks go into the program by an assembler .incbin, and the permutation and sums as
# generated tables, so the same sources embed the data in the native and the cross build. A build
# from a stand-in set says so here and in fwu::kFirmwareIsStandIn (firmware_origin.h); the global
# property FWU_FIRMWARE_IS_STANDIN lets a packaging rule refuse it.

set(FWU_FIRMWARE_DIR "" CACHE PATH "Firmware set packed by fwu_pack_firmware (empty: resources/firmware or stand-ins)")
set(FWU_STANDIN_SEED 1 CACHE STRING "Seed of the generated stand-in firmware")
set(FWU_HOST_CXX_COMPILER "" CACHE FILEPATH "Host C++ compiler for the stand-in generator (cross builds)")

set(fwu_firmware_resources ${CMAKE_SOURCE_DIR}/resources/firmware)

function(fwu_generate_standin_firmware seed out_dir)
  set(host_dir ${CMAKE_BINARY_DIR}/firmware/host-tools)
  set(generator ${host_dir}/fwu_make_standin_firmware${CMAKE_HOST_EXECUTABLE_SUFFIX})
  if(NOT EXISTS ${host_dir}/CMakeCache.txt)
    set(args -S ${CMAKE_SOURCE_DIR}/tools/make_standin_firmware -B ${host_dir}
             -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release)
    if(CMAKE_MAKE_PROGRAM)
      list(APPEND args -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
    endif()
    if(FWU_HOST_CXX_COMPILER)
      set(host_cxx ${FWU_HOST_CXX_COMPILER})
    elseif(CMAKE_CROSSCOMPILING)
      find_program(host_cxx NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
      if(NOT host_cxx)
        message(FATAL_ERROR "Firmware: no host C++ compiler for the stand-in generator; "
                            "set FWU_HOST_CXX_COMPILER or FWU_FIRMWARE_DIR")
      endif()
    else()
      set(host_cxx ${CMAKE_CXX_COMPILER})
    endif()
    list(APPEND args -DCMAKE_CXX_COMPILER=${host_cxx})
    # The generator runs here, on the host: never with the cross toolchain, which CMake has also
    # put into CC and CXX by now.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_TOOLCHAIN_FILE --unset=CC --unset=CXX
              ${CMAKE_COMMAND} ${args}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      file(REMOVE_RECURSE ${host_dir})
      message(FATAL_ERROR "Firmware: the stand-in generator could not be configured:\n${output}")
    endif()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${host_dir}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Firmware: the stand-in generator could not be built:\n${output}")
  endif()
  if(NOT EXISTS ${out_dir}/bank_images.bin OR ${generator} IS_NEWER_THAN ${out_dir}/bank_images.bin)
    execute_process(COMMAND ${generator} --seed ${seed} --out ${out_dir}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Firmware: stand-in generation failed:\n${output}")
    endif()
  endif()
endfunction()

# Reads whitespace-separated decimal numbers after removing '#' comments; each at most max_value.
function(fwu_read_numbers text max_value what out)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "[^ \t\r\n]+" tokens "${text}")
  foreach(token IN LISTS tokens)
    if(NOT token MATCHES "^[0-9]+$" OR token GREATER max_value)
      message(FATAL_ERROR "Firmware: ${what}: \"${token}\" is not a number from 0 to ${max_value}")
    endif()
  endforeach()
  set(${out} ${tokens} PARENT_SCOPE)
endfunction()

# Chooses the set.
if(FWU_FIRMWARE_DIR)
  get_filename_component(fwu_firmware_dir ${FWU_FIRMWARE_DIR} ABSOLUTE)
elseif(EXISTS ${fwu_firmware_resources}/bank_images.bin)
  set(fwu_firmware_dir ${fwu_firmware_resources})
else()
  if(NOT FWU_STANDIN_SEED MATCHES "^([0-9]+|0[xX][0-9a-fA-F]+)$")
    message(FATAL_ERROR "Firmware: FWU_STANDIN_SEED must be a decimal or 0x-hexadecimal number")
  endif()
  set(fwu_firmware_dir ${CMAKE_BINARY_DIR}/firmware/standin-${FWU_STANDIN_SEED})
  fwu_generate_standin_firmware(${FWU_STANDIN_SEED} ${fwu_firmware_dir})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/tools/make_standin_firmware/main.cpp
               ${CMAKE_SOURCE_DIR}/tools/firmware_set/firmware_set.h
               ${CMAKE_SOURCE_DIR}/tools/firmware_set/standin_generator.h
               ${CMAKE_SOURCE_DIR}/firmware/bank_layout.h)
endif()

# Checks the set: sizes, a true permutation, four rows of 13 sums.
set(fwu_bank_images ${fwu_firmware_dir}/bank_images.bin)
set(fwu_permutation_file ${fwu_firmware_dir}/block_permutation.txt)
set(fwu_sums_file ${fwu_firmware_dir}/column_sums.txt)
foreach(file ${fwu_bank_images} ${fwu_permutation_file} ${fwu_sums_file})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Firmware: ${file} is missing; a firmware set is made by fwu_pack_firmware")
  endif()
endforeach()
if(fwu_bank_images MATCHES "[\"\\\\]")
  message(FATAL_ERROR "Firmware: the path ${fwu_bank_images} must not contain quotes or backslashes")
endif()
file(SIZE ${fwu_bank_images} fwu_bank_images_size)
if(NOT fwu_bank_images_size EQUAL 524288)
  message(FATAL_ERROR "Firmware: ${fwu_bank_images} has ${fwu_bank_images_size} bytes; four banks have 524288")
endif()

file(READ ${fwu_permutation_file} fwu_text)
fwu_read_numbers("${fwu_text}" 255 ${fwu_permutation_file} fwu_permutation)
list(LENGTH fwu_permutation fwu_count)
set(fwu_unique ${fwu_permutation})
list(REMOVE_DUPLICATES fwu_unique)
list(LENGTH fwu_unique fwu_unique_count)
if(NOT fwu_count EQUAL 256 OR NOT fwu_unique_count EQUAL 256)
  message(FATAL_ERROR "Firmware: ${fwu_permutation_file} must hold each number 0..255 exactly once")
endif()

file(STRINGS ${fwu_sums_file} fwu_lines)
set(fwu_sums)
set(fwu_rows 0)
foreach(line IN LISTS fwu_lines)
  fwu_read_numbers("${line}" 2571165 ${fwu_sums_file} fwu_row)
  list(LENGTH fwu_row fwu_count)
  if(fwu_count EQUAL 0)
    continue()
  endif()
  if(NOT fwu_count EQUAL 13)
    message(FATAL_ERROR "Firmware: ${fwu_sums_file}: each bank's line holds 13 column sums")
  endif()
  # Entries 13 to 15 of a bank's row are not used.
  list(APPEND fwu_sums ${fwu_row} 0 0 0)
  math(EXPR fwu_rows "${fwu_rows} + 1")
endforeach()
if(NOT fwu_rows EQUAL 4)
  message(FATAL_ERROR "Firmware: ${fwu_sums_file} must hold one line for each of the 4 banks")
endif()

if(EXISTS ${fwu_firmware_dir}/STAND-IN)
  set(fwu_standin true)
  file(STRINGS ${fwu_firmware_dir}/STAND-IN fwu_note LIMIT_COUNT 1)
  string(REGEX REPLACE "[\"\\\\]" "" fwu_note "${fwu_note}")
  set(fwu_origin "${fwu_note}")
  if(WIN32)
    message(WARNING "Firmware: this build embeds STAND-IN firmware: ${fwu_note}. "
                    "It must not be packaged for users; configure with -DFWU_FIRMWARE_DIR=<packed set>.")
  else()
    message(STATUS "Firmware: STAND-IN banks, not for release (${fwu_note})")
  endif()
else()
  set(fwu_standin false)
  set(fwu_origin "packed firmware set")
  message(STATUS "Firmware: packed set from ${fwu_firmware_dir}")
endif()
set_property(GLOBAL PROPERTY FWU_FIRMWARE_IS_STANDIN ${fwu_standin})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${fwu_permutation_file} ${fwu_sums_file})

# Generated sources: written only when their content changes, so nothing rebuilds needlessly.
function(fwu_write_if_changed path content)
  file(WRITE ${path}.tmp "${content}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${path}.tmp ${path})
  file(REMOVE ${path}.tmp)
endfunction()

string(REPLACE ";" ", " fwu_permutation_list "${fwu_permutation}")
string(REPLACE ";" ", " fwu_sums_list "${fwu_sums}")
fwu_write_if_changed(${FWU_GENERATED_DIR}/firmware_tables.inc
"// Generated by cmake/Firmware.cmake from ${fwu_firmware_dir}; do not edit.
#define FWU_BANK_IMAGES_FILE \"${fwu_bank_images}\"
#define FWU_BLOCK_PERMUTATION ${fwu_permutation_list}
#define FWU_BANK_COLUMN_SUMS ${fwu_sums_list}
")
fwu_write_if_changed(${FWU_GENERATED_DIR}/firmware_origin.h
"// Generated by cmake/Firmware.cmake; do not edit.
#pragma once

namespace fwu {

// True when the embedded firmware is a generated stand-in: no package for users is made from it.
inline constexpr bool kFirmwareIsStandIn = ${fwu_standin};
inline constexpr char kFirmwareOrigin[] = \"${fwu_origin}\";

}  // namespace fwu
")

# The stored banks are read by the assembler, which the compiler's dependency scan does not see.
set_source_files_properties(${CMAKE_SOURCE_DIR}/firmware/firmware_data.cpp PROPERTIES
                            OBJECT_DEPENDS "${fwu_bank_images};${FWU_GENERATED_DIR}/firmware_tables.inc")
