# Tests of cmake/PackRelease.cmake (cmake -P), on a stand-in program file:
#   -DCASE=refusal  a program built from stand-in firmware is refused, and no zip is written
#   -DCASE=package  otherwise the zip holds the program and both read-me files, as users get them
#   -DSOURCE_DIR=DIR -DWORK=DIR
cmake_minimum_required(VERSION 3.20)

set(packer ${SOURCE_DIR}/cmake/PackRelease.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(program ${WORK}/QKM4806UP.exe)
file(WRITE ${program} "MZ\n a stand-in for the program file\n")
set(zip ${WORK}/QKM4806UP-5.2.0.zip)

function(pack standin)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSTANDIN=${standin} "-DORIGIN=stand-in firmware from seed 7"
            -DPROGRAM=${program} -DREADME_DIR=${SOURCE_DIR}/resources/release
            -DMODEL_HEADER=${SOURCE_DIR}/drive/drive_identity.h -DVERSION=5.2.0 -DOUT=${zip}
            -P ${packer}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(result ${result} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# expect(WHAT CONDITION...): fails with WHAT unless the condition holds.
function(expect what)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "${what}\n${output}")
  endif()
endfunction()

if(CASE STREQUAL "refusal")
  pack(true)
  expect("a stand-in build was packaged" NOT result EQUAL 0)
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  expect("the refusal does not say why" said MATCHES
         "Release package refused: the program embeds STAND-IN firmware \\(stand-in firmware from seed 7\\)")
  expect("a refused package left a zip" NOT EXISTS ${zip})
  pack("")
  expect("a package whose firmware origin is unknown was made" NOT result EQUAL 0)
  message(STATUS "refused: ${said}")
  return()
endif()

pack(false)
expect("the package was not made" result EQUAL 0)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing)
expect("the zip holds: ${listing}" listing STREQUAL "QKM4806UP.exe\nREADME-EN.TXT\nREADME-JA.TXT\n")
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK}/unpacked)
file(READ ${WORK}/unpacked/QKM4806UP.exe unpacked_program)
file(READ ${program} original_program)
expect("the program file changed in the zip" unpacked_program STREQUAL original_program)

# Each read-me is its source with the version and model filled in and CR LF line ends, the
# Japanese one in code page 932. (file(READ) drops CR, so files are compared as bytes.)
file(STRINGS ${SOURCE_DIR}/drive/drive_identity.h model_line REGEX "kDriveModel = \"")
string(REGEX REPLACE ".*kDriveModel = \"([^\"]+)\".*" "\\1" model "${model_line}")
foreach(language en ja)
  string(TOUPPER ${language} upper)
  set(readme ${WORK}/unpacked/README-${upper}.TXT)
  file(READ ${SOURCE_DIR}/resources/release/readme.${language}.txt text)
  string(REPLACE "@VERSION@" "5.2.0" text "${text}")
  string(REPLACE "@MODEL@" "${model}" text "${text}")
  expect("readme.${language}.txt has a placeholder left" NOT text MATCHES "@[A-Z]+@")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${WORK}/expected.${language} "${text}")
  if(language STREQUAL "ja")
    execute_process(COMMAND iconv -f CP932 -t UTF-8 ${readme} OUTPUT_FILE ${WORK}/decoded.ja
                    RESULT_VARIABLE result)
    expect("README-JA.TXT is not in code page 932" result EQUAL 0)
    set(readme ${WORK}/decoded.ja)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${readme} ${WORK}/expected.${language}
                  RESULT_VARIABLE result)
  expect("README-${upper}.TXT is not its source, filled in, with CR LF line ends" result EQUAL 0)
endforeach()
message(STATUS "packed: ${listing}")
