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

file(REMOVE_RECURSE ${STAGE})
set(doc ${STAGE}/usr/share/doc/qkm4806up)
file(MAKE_DIRECTORY ${STAGE}/DEBIAN ${STAGE}/usr/bin ${STAGE}/usr/share/man/man1 ${doc})
file(COPY_FILE ${PROGRAM} ${STAGE}/usr/bin/qkm4806up)
execute_process(COMMAND strip --strip-unneeded ${STAGE}/usr/bin/qkm4806up)
file(CHMOD ${STAGE}/usr/bin/qkm4806up PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE ${README} ${doc}/README.md)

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
file(WRITE ${STAGE}/DEBIAN/control
     "Package: qkm4806up\nVersion: ${VERSION}\nArchitecture: amd64\nSection: utils\n"
     "Priority: optional\nMaintainer: QK-M4806 firmware update <qkm4806up@example.com>\n"
     "Installed-Size: ${size}\nDepends: libc6, libstdc++6, libgcc-s1\n"
     "Description: firmware update of the KORVATA DVD-ROM QK-M4806 drive\n"
     " Finds the drive over SG_IO, tells whether its firmware is older than the\n"
     " firmware built in, and writes the new firmware with the drive's vendor\n"
     " diagnostic pages, with the media polling paused across the update.\n")
execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zxz --build ${STAGE} ${OUT}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb failed:\n${output}")
endif()
message(STATUS "Linux package: ${OUT}")
