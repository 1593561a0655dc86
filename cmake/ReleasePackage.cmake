# The release package of the Windows build:
#
#   cmake --build build/win --target release_package
#
# makes build/win/QKM4806UP-<version>.zip with the program and its read-me in English and
# Japanese (cmake/PackRelease.cmake). A build from stand-in firmware (FWU_FIRMWARE_IS_STANDIN) is
# refused with a message, and the target fails.
get_property(fwu_package_standin GLOBAL PROPERTY FWU_FIRMWARE_IS_STANDIN)
set(FWU_RELEASE_PACKAGE ${CMAKE_BINARY_DIR}/QKM4806UP-${PROJECT_VERSION}.zip)
# One argument: a ';' in the note would split it.
string(REPLACE ";" "," fwu_package_origin "${fwu_origin}")
add_custom_target(release_package
  COMMAND ${CMAKE_COMMAND} -DSTANDIN=${fwu_package_standin} -DORIGIN=${fwu_package_origin}
          -DPROGRAM=$<TARGET_FILE:QKM4806UP> -DREADME_DIR=${CMAKE_SOURCE_DIR}/resources/release
          -DMODEL_HEADER=${CMAKE_SOURCE_DIR}/drive/drive_identity.h -DVERSION=${PROJECT_VERSION}
          -DOUT=${FWU_RELEASE_PACKAGE} -P ${CMAKE_SOURCE_DIR}/cmake/PackRelease.cmake
  COMMENT "Making the release package"
  VERBATIM)
# A refused package needs no program.
if(NOT fwu_package_standin)
  add_dependencies(release_package QKM4806UP)
endif()
