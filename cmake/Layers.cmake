# SPDX-License-Identifier: GPL-3.0-or-later
# The layers of tools/layers, one static library each, so that the build keeps the table too.
#
# Headers are included by their path from the source root ("platform/base/Clock.h"), and the
# source root on the include path would show every layer's headers to every layer. Each layer
# has instead a folder of the build tree, layers/NAME, that holds a link to its own folder alone,
# on the include path of its library and, through the library's usage requirements, of what links
# it. A layer sees the headers of the layers it links (and of those their headers need), and the
# compiler refuses any other's: "No such file or directory". Each library links PUBLIC the layers
# and outside libraries that its headers include, PRIVATE those that only its sources do, so that
# a dependant does not inherit them; tools/check-layers still sees the rest (an include of a layer
# that is visible only through another's headers, a Qt header in the program).

# A symbolic link LINK to SOURCE, a file or folder of the source tree, made anew at each configure.
function(tessiro_source_link source link)
  get_filename_component(folder ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${source} ${link} SYMBOLIC)
endfunction()

# The static library tessiro_NAME of the layer whose folder is FOLDER; its CMakeLists adds the
# sources and the links.
function(tessiro_layer name folder)
  set(tree ${PROJECT_BINARY_DIR}/layers/${name})
  tessiro_source_link(${folder} ${tree}/${folder})
  add_library(tessiro_${name} STATIC)
  target_include_directories(tessiro_${name} PUBLIC ${tree})
endfunction()

# The compile definitions of every file that includes Qt: no context-less connect, no keywords.
set(TESSIRO_QT_DEFINITIONS QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
