# The Debian package of the Linux tool (native build):
#
#   cmake --build build/release-linux --target linux_package
#
# makes qkm4806up_<version>_amd64.deb with the tool, its manual page and its read-me
# (cmake/PackLinux.cmake). A build from stand-in firmware is refused, as the release zip is,
# unless FWU_LINUX_PACKAGE_ALLOW_STANDIN (tests only). tools/build-linux-package makes it from
# a Release build with Debian's hardening flags.
option(FWU_LINUX_PACKAGE_ALLOW_STANDIN "Tests only: package a tool built from stand-in firmware"
       OFF)
get_property(fwu_linux_standin GLOBAL PROPERTY FWU_FIRMWARE_IS_STANDIN)
string(REPLACE ";" "," fwu_linux_origin "${fwu_origin}")
set(FWU_LINUX_PACKAGE ${CMAKE_BINARY_DIR}/qkm4806up_${PROJECT_VERSION}_amd64.deb)
add_custom_target(linux_package
  COMMAND ${CMAKE_COMMAND} -DSTANDIN=${fwu_linux_standin} -DORIGIN=${fwu_linux_origin}
          -DALLOW_STANDIN=${FWU_LINUX_PACKAGE_ALLOW_STANDIN}
          -DPROGRAM=$<TARGET_FILE:qkm4806up> -DMANPAGE=${CMAKE_SOURCE_DIR}/resources/linux/qkm4806up.1
          -DREADME=${CMAKE_SOURCE_DIR}/docs/linux-tool.md -DVERSION=${PROJECT_VERSION}
          -DSTAGE=${CMAKE_BINARY_DIR}/linux-package -DOUT=${FWU_LINUX_PACKAGE}
          -P ${CMAKE_SOURCE_DIR}/cmake/PackLinux.cmake
  COMMENT "Making the Linux package"
  VERBATIM)
if(NOT fwu_linux_standin OR FWU_LINUX_PACKAGE_ALLOW_STANDIN)
  add_dependencies(linux_package qkm4806up)
endif()
