# The Linux package (cmake -P): -DCASE=refusal|package -DSOURCE_DIR= -DWORK= -DPROGRAM=
#   refusal  a tool built from stand-in firmware is refused, and no package is left
#   package  made with the tests' override: its content and control data, and lintian if there
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(out ${WORK}/qkm4806up_5.2.0_amd64.deb)
set(args -DSTANDIN=true -DORIGIN=stand-in -DPROGRAM=${PROGRAM}
         -DMANPAGE=${SOURCE_DIR}/resources/linux/qkm4806up.1 -DREADME=${SOURCE_DIR}/docs/linux-tool.md
         -DVERSION=5.2.0 -DSTAGE=${WORK}/stage -DOUT=${out})
if(CASE STREQUAL "refusal")
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${SOURCE_DIR}/cmake/PackLinux.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0 OR NOT output MATCHES "Linux package refused: qkm4806up was built from STAND-IN")
    message(FATAL_ERROR "a stand-in build was packaged (${result}):\n${output}")
  endif()
  if(EXISTS ${out})
    message(FATAL_ERROR "the refused package exists")
  endif()
  return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} ${args} -DALLOW_STANDIN=ON -P ${SOURCE_DIR}/cmake/PackLinux.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the package was not made:\n${output}")
endif()
execute_process(COMMAND dpkg-deb -c ${out} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
foreach(entry "-rwxr-xr-x root/root .* ./usr/bin/qkm4806up\n"
              "-rw-r--r-- root/root .* ./usr/share/man/man1/qkm4806up.1.gz\n"
              "-rw-r--r-- root/root .* ./usr/share/doc/qkm4806up/README.md\n"
              "./usr/share/doc/qkm4806up/copyright\n" "./usr/share/doc/qkm4806up/changelog.gz\n")
  if(NOT listing MATCHES "${entry}")
    message(FATAL_ERROR "the package lacks ${entry}:\n${listing}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${out} Package Version Architecture OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Package: qkm4806up\nVersion: 5.2.0\nArchitecture: amd64")
  message(FATAL_ERROR "control fields: ${fields}")
endif()
# Depends as dpkg-shlibdeps finds it: each library with the version its symbols need.
execute_process(COMMAND dpkg-deb -f ${out} Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libc6 \\(>= 2\\.[0-9]+\\)" OR NOT depends MATCHES "libstdc\\+\\+6 \\(>= ")
  message(FATAL_ERROR "Depends without the versions the binary needs: ${depends}")
endif()
execute_process(COMMAND dpkg-deb --ctrl-tarfile ${out} COMMAND tar t OUTPUT_VARIABLE control)
if(NOT control MATCHES "\\./md5sums\n")
  message(FATAL_ERROR "the package has no md5sums:\n${control}")
endif()
find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 ${out} OUTPUT_VARIABLE report
                  ERROR_VARIABLE report)
  file(WRITE ${WORK}/lintian.txt "${report}")
  if(report MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian reports errors or warnings:\n${report}")
  endif()
endif()
