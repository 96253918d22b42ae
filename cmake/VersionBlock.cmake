# SPDX-License-Identifier: GPL-3.0-or-later
# The program's version block: resources/Tessiro.rc is compiled by a real resource compiler, our
# own tool takes the RT_VERSION entry out of the .res and writes it as a C++ array placed in the
# ELF section that the version functions read. Link tessiro_version_block into an executable to
# make it carry the block. It is an object library on purpose: nothing refers to the array, so
# from a static library the linker would leave it out. LLVM_RC is found in cmake/Dependencies.cmake.

add_executable(res_version_block tools/ResVersionBlock.cpp)
target_link_libraries(res_version_block PRIVATE tessiro_executable)

set(TESSIRO_RC ${CMAKE_CURRENT_SOURCE_DIR}/resources/Tessiro.rc)
set(TESSIRO_RES ${CMAKE_CURRENT_BINARY_DIR}/resources/Tessiro.res)
set(TESSIRO_VERSION_BLOCK_CPP ${CMAKE_CURRENT_BINARY_DIR}/resources/VersionBlock.cpp)

# No preprocessing: the script needs none, and llvm-rc would otherwise look for a clang of its own.
# The "--" matters: llvm-rc also takes options spelled "/x", so a source tree under, say, /check
# would have its path read as the /c option.
add_custom_command(
  OUTPUT ${TESSIRO_RES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/resources
  COMMAND ${LLVM_RC} -no-preprocess -C 65001 -FO ${TESSIRO_RES} -- ${TESSIRO_RC}
  DEPENDS ${TESSIRO_RC}
  COMMENT "Compiling the version resource"
  VERBATIM)

add_custom_command(
  OUTPUT ${TESSIRO_VERSION_BLOCK_CPP}
  COMMAND res_version_block ${TESSIRO_RES} ${TESSIRO_VERSION_BLOCK_CPP}
  DEPENDS ${TESSIRO_RES} res_version_block
  COMMENT "Taking the version block out of Tessiro.res"
  VERBATIM)

add_library(tessiro_version_block OBJECT ${TESSIRO_VERSION_BLOCK_CPP})
