# Checks that every include of the program's layers runs downward (cmake -P).
#
#   -DSOURCE_DIR=DIR  the tree to check (the project's root)
#   -DSTAMP=FILE      written when the check passes
#
# A file belongs to the layer of its folder; an include names a layer by its folder, and the
# generated headers belong to the layer that generates them. Each layer may include itself and
# the layers listed for it, nothing else. Tests, tools and benchmarks sit on top and are not
# checked.
cmake_minimum_required(VERSION 3.20)

# Layer folders, most specific first, and what each may include.
set(layers hosts/sim hosts/win32 hosts/linux platform/sim platform/win32 platform/linux platform app
           firmware sysprep drive)
set(allowed_platform)
set(allowed_platform/sim platform)
set(allowed_platform/win32 platform)
set(allowed_platform/linux platform)
set(allowed_drive platform texts)
set(allowed_sysprep platform)
set(allowed_firmware drive platform texts)
set(allowed_app firmware sysprep drive platform texts)
set(allowed_hosts/sim app firmware sysprep drive platform/sim platform texts)
set(allowed_hosts/win32 app firmware sysprep drive platform/win32 platform texts)
# The Linux tool: no registry and no dialogs, so neither the app layer nor sysprep.
set(allowed_hosts/linux firmware drive platform/linux platform texts)

# The layer an included path names; empty for a system header or a file outside the layers.
function(layer_of path out)
  set(result "")
  if(path MATCHES "^texts\\.h$")
    set(result texts)
  elseif(path MATCHES "^firmware_(origin\\.h|tables\\.inc)$")
    set(result firmware)
  else()
    foreach(layer IN LISTS layers)
      if(path MATCHES "^${layer}/[^/]+$")
        set(result ${layer})
        break()
      endif()
    endforeach()
    if(NOT result AND path MATCHES "^(hosts|tests|tools|benchmarks)/")
      set(result outside)
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      layer_of("${included}" target)
      if(NOT target OR target STREQUAL layer OR target IN_LIST allowed_${layer})
        continue()
      endif()
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(APPEND violations "\n  ${name} (${layer}) includes \"${included}\" (${target})")
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that run against the layering (see docs/architecture.md, Layers):${violations}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
