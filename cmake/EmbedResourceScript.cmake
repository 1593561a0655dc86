# Writes a C++ source that holds resources/program.rc and its header as raw string literals, for
# the template reader (cmake -P).
#
#   -DSCRIPT=FILE  the resource script
#   -DHEADER=FILE  the resource header it includes
#   -DOUT=FILE     the source to write
cmake_minimum_required(VERSION 3.20)

set(delimiter "fwu_rc")
file(READ ${SCRIPT} script)
file(READ ${HEADER} header)
foreach(text script header)
  string(FIND "${${text}}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    string(TOUPPER ${text} file)
    message(FATAL_ERROR "${${file}} holds the raw string delimiter )${delimiter}\"")
  endif()
endforeach()

set(source "// Generated from ${SCRIPT} and ${HEADER}; do not edit.
#include <string_view>

namespace fwu::dialogs::embedded {

std::string_view ProgramScript() {
  return R\"${delimiter}(${script})${delimiter}\";
}

std::string_view ProgramHeader() {
  return R\"${delimiter}(${header})${delimiter}\";
}

}  // namespace fwu::dialogs::embedded
")
file(WRITE ${OUT} "${source}")
