# Shared settings for every target of the project.
function(tarvio_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  target_compile_definitions(${target} PRIVATE QT_USE_QSTRINGBUILDER)
endfunction()

# Debug information is kept compressed: a Debug tree holds a hundred statically linked test
# programs, and uncompressed they alone take several gigabytes.
add_compile_options($<$<CONFIG:Debug>:-gz>)
add_link_options($<$<CONFIG:Debug>:-gz>)

# One precompiled Qt header for the whole project. A copy per library cost a quarter of a
# gigabyte each and filled small build disks; every library reuses this one instead.
function(tarvio_shared_pch)
  if(TARGET tarvio_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/tarvio_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Owner of the project's precompiled header.\n")
  endif()
  add_library(tarvio_pch STATIC ${source})
  target_link_libraries(tarvio_pch PUBLIC Qt6::Core)
  tarvio_target_defaults(tarvio_pch)
  target_precompile_headers(tarvio_pch PRIVATE <QtCore/QtCore>)
endfunction()

# A Debug tree holds two hundred test and benchmark programs. Linked against static libraries,
# each carried its own copy of the code it uses and of its debug information, over 6 GB in all,
# and the build no longer fitted a small disk. Shared libraries keep one copy. Optimised builds
# stay static: the program ships as one file, and benchmarks measure the code as it ships.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(tarvio_shared_default ON)
else()
  set(tarvio_shared_default OFF)
endif()
option(TARVIO_SHARED_LIBS "Build the project's libraries as shared objects" ${tarvio_shared_default})

# One library per area; the shared precompiled Qt header keeps rebuilds quick on small machines.
function(tarvio_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  tarvio_shared_pch()
  if(TARVIO_SHARED_LIBS)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  tarvio_target_defaults(${name})
  target_precompile_headers(${name} REUSE_FROM tarvio_pch)
endfunction()

# Sanitizers apply to every target, Qt's own code excepted: a finding is never excused by
# recovery, so undefined behaviour stops the program as a leak or a bad access does. The one
# exception is the dynamic type check, which stops the program only as UBSAN_OPTIONS says
# (halt_on_error, which scripts/test-sanitizers sets): it reads memory through a pipe, so a
# process out of file descriptors takes every object for one of a wrong type, and the test of
# a server in that state must be able to tell it to go on.
function(tarvio_enable_sanitizers sanitizers)
  if(sanitizers STREQUAL "")
    return()
  endif()
  set(recover -fno-sanitize-recover=all)
  if(sanitizers MATCHES "undefined|vptr")
    list(APPEND recover -fsanitize-recover=vptr)
  endif()
  add_compile_options(-fsanitize=${sanitizers} ${recover} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitizers})
endfunction()

# The program's version for the few sources that name it (the User-Agent of requests to outside
# services), as TARVIO_VERSION. Set per source, so a new version rebuilds only those.
function(tarvio_version_in)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS "TARVIO_VERSION=\"${PROJECT_VERSION}\"")
endfunction()
