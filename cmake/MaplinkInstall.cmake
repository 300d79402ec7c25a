# Installs the public headers, libmaplink.so, libquillet.so, a CMake package
# (find_package(maplink) gives maplink::maplink) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS maplink quillet
  EXPORT maplinkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/maplink DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY quillet/include/quillet DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT maplinkTargets
  NAMESPACE maplink::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/maplink)
configure_package_config_file(cmake/maplinkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/maplinkConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/maplink)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/maplinkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/maplinkConfig.cmake
  ${PROJECT_BINARY_DIR}/maplinkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/maplink)

configure_file(cmake/maplink.pc.in ${PROJECT_BINARY_DIR}/maplink.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/maplink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# `cpack -G DEB` in a build folder makes maplink_<version>_<arch>.deb with
# everything installed above, under /usr; the runtime packages it needs are
# read off the libraries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME maplink)
set(CPACK_PACKAGE_VENDOR "maplink developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Network link module of a map server: framing, packet queues, threads, recorder")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "maplink developers <maplink@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
