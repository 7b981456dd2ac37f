# What `cmake --install` (and `make install PREFIX=...`) puts into a prefix:
#   include/orvan/...                 the public headers, in the layout of the source tree
#   lib/liborvanpack.so.*, liborvansa.so.* (or the static archives with ORVAN_STATIC)
#   lib/cmake/Orvan/                  OrvanConfig.cmake (Orvan::Pack, Orvan::Sa), its version file
#   lib/pkgconfig/orvan.pc
#   lib/orvan-engine/libdblib17.so    the bundled engine's client libraries (engine/abi)
#   bin/orvan-dbinit                  the engine's tool (engine/tools)
# The package is relocatable: --prefix at install time is all it needs.
include(CMakePackageConfigHelpers)

set(ORVAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvan)
set(ORVAN_DBINIT_INSTALL_FILE ${CMAKE_INSTALL_BINDIR}/orvan-dbinit)

set(orvan_installed_targets OrvanPack)
if(TARGET OrvanSa)
  list(APPEND orvan_installed_targets OrvanSa)
endif()
install(TARGETS ${orvan_installed_targets} EXPORT OrvanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel)
install(EXPORT OrvanTargets NAMESPACE Orvan:: FILE OrvanTargets.cmake
  DESTINATION ${ORVAN_INSTALL_CMAKEDIR} COMPONENT devel)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrvanConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/OrvanConfig.cmake
  INSTALL_DESTINATION ${ORVAN_INSTALL_CMAKEDIR}
  PATH_VARS ORVAN_INSTALL_INCLUDEDIR ORVAN_ENGINE_INSTALL_DIR ORVAN_DBINIT_INSTALL_FILE)
# Before 1.0 a new minor version is a new interface (see the soname).
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(orvan_compatibility SameMinorVersion)
else()
  set(orvan_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/OrvanConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY ${orvan_compatibility})
install(FILES ${CMAKE_BINARY_DIR}/package/OrvanConfig.cmake ${CMAKE_BINARY_DIR}/package/OrvanConfigVersion.cmake
  DESTINATION ${ORVAN_INSTALL_CMAKEDIR} COMPONENT devel)

# pkg-config: the prefix is found from the file's own place, so the installed tree can move.
file(RELATIVE_PATH ORVAN_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORVAN_PC_PREFIX_FROM_PCFILEDIR "${ORVAN_PC_PREFIX_FROM_PCFILEDIR}")
set(ORVAN_PC_LIBS "-lorvanpack")
if(TARGET OrvanSa)
  set(ORVAN_PC_LIBS "-lorvansa ${ORVAN_PC_LIBS}")
endif()
if(ORVAN_STATIC)
  set(ORVAN_PC_CFLAGS " -DORVAN_STATIC")
  set(ORVAN_PC_REQUIRES_PRIVATE "icu-uc icu-i18n Qt6Widgets")
  set(ORVAN_PC_LIBS_PRIVATE "-pthread")
else()
  set(ORVAN_PC_CFLAGS "")
  set(ORVAN_PC_REQUIRES_PRIVATE "")
  set(ORVAN_PC_LIBS_PRIVATE "-pthread")
endif()
if(CMAKE_DL_LIBS)
  string(APPEND ORVAN_PC_LIBS_PRIVATE " -l${CMAKE_DL_LIBS}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvan.pc.in ${CMAKE_BINARY_DIR}/package/orvan.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/orvan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT devel)
