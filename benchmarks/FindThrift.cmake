# Finds Apache Thrift's C++ library and compiler, and the Boost headers that Thrift's headers include.
# Defines Thrift_FOUND, THRIFT_COMPILER and the imported target Thrift::thrift.
find_program(THRIFT_COMPILER thrift)
find_path(THRIFT_INCLUDE_DIR thrift/Thrift.h)
find_library(THRIFT_LIBRARY thrift)
find_path(THRIFT_BOOST_INCLUDE_DIR boost/scoped_array.hpp)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Thrift
  REQUIRED_VARS THRIFT_LIBRARY THRIFT_INCLUDE_DIR THRIFT_COMPILER THRIFT_BOOST_INCLUDE_DIR)

if(Thrift_FOUND AND NOT TARGET Thrift::thrift)
  add_library(Thrift::thrift UNKNOWN IMPORTED)
  set_target_properties(Thrift::thrift PROPERTIES
    IMPORTED_LOCATION ${THRIFT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES "${THRIFT_INCLUDE_DIR};${THRIFT_BOOST_INCLUDE_DIR}")
endif()
