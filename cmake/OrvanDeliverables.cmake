# The deliverable libraries every program links: OrvanPack (liborvanpack: the run-time library, the
# core and, as they arrive, the dataset framework, the dataset layer and the design base) and OrvanSa
# (liborvansa: the SQL Anywhere units, linking only OrvanPack). Shared with versioned sonames and
# hidden visibility, so only what the public headers mark ORVAN_API leaves them; ORVAN_STATIC=ON
# builds static archives instead.
#
# A layer joins a deliverable from its own CMakeLists.txt:
#   file(GLOB MY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
#   orvan_add_layer(OrvanPack ${MY_SOURCES})
# which adds the sources and installs the folder's headers under include/orvan/<folder>.

option(ORVAN_STATIC "Build OrvanPack and OrvanSa as static archives instead of shared libraries" OFF)

if(ORVAN_STATIC)
  set(ORVAN_LIBRARY_TYPE STATIC)
else()
  set(ORVAN_LIBRARY_TYPE SHARED)
endif()

# Before 1.0 every minor release may change the interface, so the soname carries major.minor then.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ORVAN_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(ORVAN_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# Where the installed headers live: include/orvan, in the layout of the source tree, so that
# "core/OrvanBase.h" and "platform/rtl/Strings.h" resolve the same way in and out of the build.
set(ORVAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/orvan)
# The engine's client libraries are found by file name (LD_LIBRARY_PATH or a session's LibraryPath),
# never linked: they get a folder of their own so they shadow nothing on the system's search path.
set(ORVAN_ENGINE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/orvan-engine)

function(orvan_deliverable target output_name export_name)
  add_library(${target} ${ORVAN_LIBRARY_TYPE})
  add_library(Orvan::${export_name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output_name}
    EXPORT_NAME ${export_name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${ORVAN_SOVERSION}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${ORVAN_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(ORVAN_STATIC)
    target_compile_definitions(${target} PUBLIC ORVAN_STATIC)
  else()
    # Nothing of a deliverable may stay unresolved until a program loads it.
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Adds a layer's sources to a deliverable and installs the layer's headers.
function(orvan_add_layer target)
  target_sources(${target} PRIVATE ${ARGN})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${headers} DESTINATION ${ORVAN_INSTALL_INCLUDEDIR}/${folder} COMPONENT devel)
  # The symbol check (tests/package) reads what these headers declare.
  set_property(GLOBAL APPEND PROPERTY ORVAN_PUBLIC_HEADER_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

orvan_deliverable(OrvanPack orvanpack Pack)
target_link_libraries(OrvanPack PUBLIC Threads::Threads PRIVATE ${CMAKE_DL_LIBS})
# The names the layers' tests and tools linked before the deliverables existed.
add_library(orvan_rtl ALIAS OrvanPack)
add_library(orvan_core ALIAS OrvanPack)
