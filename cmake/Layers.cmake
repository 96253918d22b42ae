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
# a dependant does not inherit them. Qt's headers are on the path only of the layers that link Qt
# or a layer whose headers show it. The other outside libraries (the table's `library` lines: xcb,
# fontconfig, ...) have their headers in the system's folders, where every compile finds them, so
# a layer that may not use one has, first on its path, a folder of stand-ins for its headers that
# stop the compile with an #error. tools/check-layers still sees the rest: an include of a layer
# or of Qt that is on the path only through another layer's headers (main and registry, timer and
# base's QObject), and the program's calls of Qt's members.

# A symbolic link LINK to SOURCE, a file or folder of the source tree, made anew at each configure.
function(tessiro_source_link source link)
  get_filename_component(folder ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${source} ${link} SYMBOLIC)
endfunction()

# From tools/layers: TESSIRO_LIBRARIES, the outside libraries of its `library` lines;
# TESSIRO_HEADERS_<library>, the patterns of each one's headers; TESSIRO_USES_<layer>, the
# libraries each layer may use.
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/layers tessiro_table)
set(TESSIRO_LIBRARIES "")
foreach(line IN LISTS tessiro_table)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(LENGTH words count)
  if(count GREATER_EQUAL 3)
    list(GET words 0 kind)
    list(GET words 1 name)
    if(kind STREQUAL "layer" AND count EQUAL 5)
      list(GET words 4 uses)
      string(REPLACE "," ";" TESSIRO_USES_${name} "${uses}")
    elseif(kind STREQUAL "library")
      list(SUBLIST words 2 -1 TESSIRO_HEADERS_${name})
      list(APPEND TESSIRO_LIBRARIES ${name})
    endif()
  endif()
endforeach()

# Puts first on TARGET's include path the stand-ins of every header, in the compiler's folders, of
# each outside library that LAYER may not use.
function(tessiro_refuse_libraries target layer)
  set(tree ${PROJECT_BINARY_DIR}/refused/${layer})
  set(folders ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  list(REMOVE_DUPLICATES folders)
  foreach(library IN LISTS TESSIRO_LIBRARIES)
    if(library IN_LIST TESSIRO_USES_${layer})
      continue()
    endif()
    foreach(pattern IN LISTS TESSIRO_HEADERS_${library})
      foreach(folder IN LISTS folders)
        # A folder's pattern (xcb/*) takes its sub-folders too; a file's (canberra.h) is one file.
        if(pattern MATCHES "/")
          file(GLOB_RECURSE headers RELATIVE ${folder} ${folder}/${pattern})
        else()
          file(GLOB headers RELATIVE ${folder} ${folder}/${pattern})
        endif()
        foreach(header IN LISTS headers)
          file(CONFIGURE OUTPUT ${tree}/${header} CONTENT
            "#error \"<${header}>: tools/layers does not let ${layer} use ${library}\"\n")
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE ${tree})
endfunction()

# The static library tessiro_NAME of the layer whose folder is FOLDER; its CMakeLists adds the
# sources and the links.
function(tessiro_layer name folder)
  set(tree ${PROJECT_BINARY_DIR}/layers/${name})
  tessiro_source_link(${folder} ${tree}/${folder})
  add_library(tessiro_${name} STATIC)
  target_include_directories(tessiro_${name} PUBLIC ${tree})
  tessiro_refuse_libraries(tessiro_${name} ${name})
endfunction()

# The compile definitions of every file that includes Qt: no context-less connect, no keywords.
set(TESSIRO_QT_DEFINITIONS QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
