# SPDX-License-Identifier: GPL-3.0-or-later
# Everything the build takes from the system. Each piece is looked for before any is required, so
# that a configure on a machine short of several names them all in one message, each with the
# Debian package that has it (README.md, "Other distributions", for other systems).

set(tessiro_missing "")

find_package(Qt6 6.4 QUIET COMPONENTS Core Gui Widgets)
if(NOT Qt6_FOUND)
  set(reason "")
  # Found, but a component or its own dependency is not: Qt's message says which.
  if(Qt6_DIR AND Qt6_NOT_FOUND_MESSAGE)
    set(reason ": ${Qt6_NOT_FOUND_MESSAGE}")
  endif()
  list(APPEND tessiro_missing "Qt 6.4 or later with Core, Gui and Widgets (qt6-base-dev)${reason}")
endif()

find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  list(APPEND tessiro_missing "pkg-config (pkgconf), which looks for the modules below")
endif()

# PkgConfig::PREFIX of the modules given as module=package; without pkg-config every module is
# named, since none can be looked for.
function(tessiro_pkg_modules prefix)
  set(modules "")
  set(missing "")
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 module)
    list(GET pair 1 package)
    list(APPEND modules ${module})
    set(rc 1)
    if(PKG_CONFIG_FOUND)
      execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --exists ${module} RESULT_VARIABLE rc)
    endif()
    if(NOT rc EQUAL 0)
      list(APPEND missing "pkg-config module ${module} (${package})")
    endif()
  endforeach()
  if(missing)
    set(tessiro_missing ${tessiro_missing} ${missing} PARENT_SCOPE)
  else()
    pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${modules})
    set(${prefix}_INCLUDE_DIRS ${${prefix}_INCLUDE_DIRS} PARENT_SCOPE)
  endif()
endfunction()

tessiro_pkg_modules(XCB xcb=libxcb1-dev xcb-randr=libxcb-randr0-dev xcb-xinput=libxcb-xinput-dev)
tessiro_pkg_modules(FONTCONFIG fontconfig=libfontconfig-dev)
# The beep's libraries are opened at run time: only their headers are built against.
tessiro_pkg_modules(CANBERRA libcanberra=libcanberra-dev)
tessiro_pkg_modules(ALSA alsa=libasound2-dev)

# The resource compiler of the version block (cmake/VersionBlock.cmake), and gzip for the manual
# page and the changelog (cmake/Install.cmake).
find_program(LLVM_RC NAMES llvm-rc llvm-rc-16 llvm-rc-15 llvm-rc-14)
if(NOT LLVM_RC)
  list(APPEND tessiro_missing "llvm-rc, LLVM's resource compiler (llvm)")
endif()
find_program(GZIP gzip)
if(NOT GZIP)
  list(APPEND tessiro_missing "gzip (gzip)")
endif()

if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND tessiro_missing "GoogleTest, for the tests (libgtest-dev)")
  endif()
endif()
if(BUILD_TESTING OR TESSIRO_BENCH)
  # The tests' and the reload benchmark's presses, as a user's, through XTest.
  tessiro_pkg_modules(XCB_XTEST xcb-xtest=libxcb-xtest0-dev)
  find_package(Qt6 QUIET COMPONENTS Test)
  # Without Qt itself, the entry above names it already.
  if(TARGET Qt6::Core AND NOT Qt6Test_FOUND)
    list(APPEND tessiro_missing "Qt 6 Test, for the tests and benchmarks (qt6-base-dev)")
  endif()
endif()
if(TESSIRO_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    list(APPEND tessiro_missing "Google Benchmark, for the benchmarks (libbenchmark-dev)")
  endif()
endif()

if(tessiro_missing)
  list(JOIN tessiro_missing "\n  " lines)
  message(FATAL_ERROR "Tessiro cannot be built here; missing (the Debian package in brackets):\n"
    "  ${lines}\n"
    "README.md, \"Other distributions\", names what each is on other systems.")
endif()
