# Makes the release package (cmake -P): a zip with the program and its read-me in English and
# Japanese. A program built from stand-in firmware is refused, with nothing written.
#
#   -DSTANDIN=true|false  whether the program embeds stand-in firmware (FWU_FIRMWARE_IS_STANDIN)
#   -DORIGIN=TEXT         where the embedded firmware came from, for the refusal
#   -DPROGRAM=FILE        the program file
#   -DREADME_DIR=DIR      readme.en.txt and readme.ja.txt (UTF-8; @VERSION@ and @MODEL@ filled in)
#   -DMODEL_HEADER=FILE   drive/drive_identity.h, which names the model (kDriveModel)
#   -DVERSION=X.Y.Z       the program's version
#   -DOUT=FILE.zip        the package
#
# In the zip the read-me files have CR LF line ends; the Japanese one is in code page 932
# (Shift_JIS), which Notepad on a Japanese Windows 98 to 11 shows as it is.
cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED STANDIN OR STANDIN STREQUAL "")
  message(FATAL_ERROR "Release package: it is not known whether the firmware is a stand-in")
endif()
if(STANDIN)
  message(FATAL_ERROR
    "Release package refused: the program embeds STAND-IN firmware (${ORIGIN}). Configure a "
    "build with -DFWU_FIRMWARE_DIR=<set packed by fwu_pack_firmware> and make the package from "
    "it (docs/firmware-data.md).")
endif()

foreach(file PROGRAM MODEL_HEADER)
  if(NOT EXISTS "${${file}}")
    message(FATAL_ERROR "Release package: ${file} \"${${file}}\" does not exist")
  endif()
endforeach()
foreach(language en ja)
  if(NOT EXISTS "${README_DIR}/readme.${language}.txt")
    message(FATAL_ERROR "Release package: ${README_DIR}/readme.${language}.txt does not exist")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" OR NOT OUT MATCHES "\\.zip$")
  message(FATAL_ERROR "Release package: VERSION (${VERSION}) or OUT (${OUT}) is not understood")
endif()

file(STRINGS "${MODEL_HEADER}" model_line REGEX "kDriveModel = \"")
if(NOT model_line MATCHES "kDriveModel = \"([^\"]+)\"")
  message(FATAL_ERROR "Release package: ${MODEL_HEADER} names no kDriveModel")
endif()
set(MODEL "${CMAKE_MATCH_1}")

find_program(ICONV iconv)
if(NOT ICONV)
  message(FATAL_ERROR "Release package: iconv is needed for the Japanese read-me (code page 932)")
endif()

set(stage "${OUT}.files")
file(REMOVE_RECURSE "${stage}")
file(REMOVE "${OUT}")
file(MAKE_DIRECTORY "${stage}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy "${PROGRAM}" "${stage}/QKM4806UP.exe"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Release package: cannot copy ${PROGRAM}")
endif()

foreach(language en ja)
  file(READ "${README_DIR}/readme.${language}.txt" text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  string(TOUPPER ${language} upper)
  set(readme "${stage}/README-${upper}.TXT")
  if(language STREQUAL "ja")
    file(WRITE "${stage}/readme.utf8" "${text}")
    execute_process(COMMAND ${ICONV} -f UTF-8 -t CP932 "${stage}/readme.utf8"
                    OUTPUT_FILE "${readme}" RESULT_VARIABLE result ERROR_VARIABLE error)
    file(REMOVE "${stage}/readme.utf8")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Release package: the Japanese read-me does not fit code page 932: ${error}")
    endif()
  else()
    if(NOT text MATCHES "^[\t\r\n -~]*$")
      message(FATAL_ERROR "Release package: the English read-me must be plain ASCII")
    endif()
    file(WRITE "${readme}" "${text}")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf "${OUT}" --format=zip QKM4806UP.exe README-EN.TXT README-JA.TXT
  WORKING_DIRECTORY "${stage}" RESULT_VARIABLE result)
file(REMOVE_RECURSE "${stage}")
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "Release package: the zip could not be written")
endif()
message(STATUS "Release package: ${OUT} (QKM4806UP.exe, README-EN.TXT, README-JA.TXT)")
