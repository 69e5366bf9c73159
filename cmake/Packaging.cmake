# What `cmake --install` puts beside the library for programmers (headers, pkg-config, the
# CMake package), and the Debian packages `cpack -G DEB` makes from it all.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/netcourier DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)

set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Netcourier)
install(EXPORT NetcourierTargets NAMESPACE Netcourier:: DESTINATION ${cmake_package_dir} COMPONENT development)
configure_package_config_file(cmake/NetcourierConfig.cmake.in ${PROJECT_BINARY_DIR}/NetcourierConfig.cmake
                              INSTALL_DESTINATION ${cmake_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NetcourierConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NetcourierConfig.cmake ${PROJECT_BINARY_DIR}/NetcourierConfigVersion.cmake
        DESTINATION ${cmake_package_dir} COMPONENT development)

# The .pc file finds its prefix from where it lies, so a tree installed with --prefix works.
file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/netcourier.pc.in ${PROJECT_BINARY_DIR}/netcourier.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/netcourier.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

set(CPACK_PACKAGE_NAME netcourier)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Netcourier developers <netcourier@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Event-driven HTTP client component")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_COMPONENTS_ALL library development command)
if(NETCOURIER_LAUNCHER)
  list(APPEND CPACK_COMPONENTS_ALL launcher)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Packages carry stripped programs and libraries, as Debian's do, whatever the tree's build type.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libnetcourier1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # a shlibs file, for packages that link the library
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnetcourier-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME netcourier)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION web)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME qartodeck)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION x11)
# The map control draws the Blue Marble picture of the earth from marble-data when it is there.
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_RECOMMENDS marble-data)
# The launcher's own copy of the platform layer lies beside it, not on the library path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR}/qartodeck)
include(CPack)
