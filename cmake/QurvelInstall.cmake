# The installed CMake package: find_package(Qurvel CONFIG REQUIRED) gives Qurvel::qurvel, which
# brings the framework layer and the platform libraries along.
include(CMakePackageConfigHelpers)

set(QURVEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Qurvel)

install(EXPORT QurvelTargets NAMESPACE Qurvel:: DESTINATION ${QURVEL_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QurvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QurvelConfig.cmake
  INSTALL_DESTINATION ${QURVEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QurvelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QurvelConfig.cmake ${PROJECT_BINARY_DIR}/QurvelConfigVersion.cmake
  DESTINATION ${QURVEL_INSTALL_CMAKEDIR})
