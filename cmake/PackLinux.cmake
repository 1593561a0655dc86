# Makes the Debian package of the Linux tool (cmake -P):
#
#   -DSTANDIN=true|false  the tool embeds stand-in firmware: the package is refused
#   -DALLOW_STANDIN=ON    tests only: make it all the same (never for users)
#   -DPROGRAM=FILE -DMANPAGE=FILE -DREADME=FILE -DVERSION=X.Y.Z -DSTAGE=DIR -DOUT=FILE.deb
cmake_minimum_required(VERSION 3.20)

if(STANDIN AND NOT ALLOW_STANDIN)
  message(FATAL_ERROR "Linux package refused: qkm4806up was built from STAND-IN firmware "
                      "(${ORIGIN}). Configure with -DFWU_FIRMWARE_DIR=<packed set> to package it.")
endif()
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)

file(REMOVE_RECURSE ${STAGE})
set(doc ${STAGE}/usr/share/doc/qkm4806up)
file(MAKE_DIRECTORY ${STAGE}/DEBIAN ${STAGE}/usr/bin ${STAGE}/usr/share/man/man1 ${doc})
file(COPY_FILE ${PROGRAM} ${STAGE}/usr/bin/qkm4806up)
# Stripped as dh_strip strips a program.
execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded
                        ${STAGE}/usr/bin/qkm4806up)
file(CHMOD ${STAGE}/usr/bin/qkm4806up PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE ${README} ${doc}/README.md)
# The Windows program's ASPI texts are in the binary as that program words them, spelling and all.
file(MAKE_DIRECTORY ${STAGE}/usr/share/lintian/overrides)
file(WRITE ${STAGE}/usr/share/lintian/overrides/qkm4806up
     "# The ASPI transport's texts, kept as the Windows program words them.\n"
     "qkm4806up: spelling-error-in-binary Faild Failed [usr/bin/qkm4806up]\n"
     "qkm4806up: spelling-error-in-binary Initailize Initialize [usr/bin/qkm4806up]\n")

# Compressed as Debian's policy asks: gzip -9n, no name or time stamp inside.
function(fwu_gzip source target)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
endfunction()
fwu_gzip(${MANPAGE} ${STAGE}/usr/share/man/man1/qkm4806up.1.gz)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${STAGE}/changelog "qkm4806up (${VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${VERSION}.\n\n -- QK-M4806 firmware update <qkm4806up@example.com>  ${date}\n")
fwu_gzip(${STAGE}/changelog ${doc}/changelog.gz)
file(REMOVE ${STAGE}/changelog)
file(WRITE ${doc}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: qkm4806up\n\nFiles: *\nCopyright: 2024 Korvata Corporation\n"
     "License: proprietary\n The firmware in this program may be used only with the drive it is for.\n")

execute_process(COMMAND du -sk ${STAGE}/usr OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")

# Depends: the libraries the binary links, each with the version its symbols need, as
# dpkg-shlibdeps finds them (it reads debian/control of the folder it runs in).
file(MAKE_DIRECTORY ${STAGE}/debian)
file(WRITE ${STAGE}/debian/control "Source: qkm4806up\n\nPackage: qkm4806up\nArchitecture: amd64\n")
execute_process(COMMAND ${DPKG_SHLIBDEPS} -O usr/bin/qkm4806up WORKING_DIRECTORY ${STAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE substvars ERROR_VARIABLE shlibdeps_errors)
file(REMOVE_RECURSE ${STAGE}/debian)
if(NOT result EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed:\n${substvars}${shlibdeps_errors}")
endif()
set(depends "${CMAKE_MATCH_1}")

file(WRITE ${STAGE}/DEBIAN/control
     "Package: qkm4806up\nVersion: ${VERSION}\nArchitecture: amd64\nSection: utils\n"
     "Priority: optional\nMaintainer: QK-M4806 firmware update <qkm4806up@example.com>\n"
     "Installed-Size: ${size}\nDepends: ${depends}\n"
     "Description: firmware update of the KORVATA DVD-ROM QK-M4806 drive\n"
     " Finds the drive over SG_IO, tells whether its firmware is older than the\n"
     " firmware built in, and writes the new firmware with the drive's vendor\n"
     " diagnostic pages, with the media polling paused across the update.\n")

# md5sums of every file the package installs, as dpkg checks them (dpkg --verify).
file(GLOB_RECURSE installed RELATIVE ${STAGE} ${STAGE}/usr/*)
list(SORT installed)
set(sums "")
foreach(entry ${installed})
  file(MD5 ${STAGE}/${entry} sum)
  string(APPEND sums "${sum}  ${entry}\n")
endforeach()
file(WRITE ${STAGE}/DEBIAN/md5sums "${sums}")
execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zxz --build ${STAGE} ${OUT}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb failed:\n${output}")
endif()
message(STATUS "Linux package: ${OUT}")
