# qurvel_generate(<target> SCHEMA <file> [MODULE <name>] [NO_INSTALL] [EXTERNAL_LOADER]
#                 [IMPORTS <schema>...])
#
# Runs the schema compiler at build time on <file>, which declares module <name> (by default the
# file's name without its extension), and adds the generated <name>.cpp to <target>. The generated
# public header <name>.h goes to a directory of its own in the build tree, which becomes a public
# include directory of <target>, and is installed with the other headers unless NO_INSTALL is given.
# The command reruns when the schema or any source of the generator changes. With EXTERNAL_LOADER
# the module's load-time set-up is left to the loader of qurvel_generate_loader. IMPORTS names the
# schemas whose records, values and enumerations this one uses (bases, children), in dependency order;
# they are read for their model only, and a change to one reruns the command.
set(QURVEL_GENERATOR_DIR ${PROJECT_SOURCE_DIR}/generator)
file(GLOB_RECURSE QURVEL_GENERATOR_SOURCES CONFIGURE_DEPENDS ${QURVEL_GENERATOR_DIR}/qurvelgen/*.py)

function(qurvel_generate target)
  cmake_parse_arguments(PARSE_ARGV 1 GEN "NO_INSTALL;EXTERNAL_LOADER" "SCHEMA;MODULE" "IMPORTS")
  if(NOT GEN_SCHEMA)
    message(FATAL_ERROR "qurvel_generate(${target}): SCHEMA is required")
  endif()
  get_filename_component(schema ${GEN_SCHEMA} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT GEN_MODULE)
    get_filename_component(GEN_MODULE ${schema} NAME_WE)
  endif()

  set(header_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/include)
  set(source_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/src)
  set(header ${header_dir}/${GEN_MODULE}.h)
  set(source ${source_dir}/${GEN_MODULE}.cpp)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${schema})
  set(import_options)
  set(imports)
  foreach(import IN LISTS GEN_IMPORTS)
    get_filename_component(import ${import} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND import_options --import ${import})
    list(APPEND imports ${import})
  endforeach()
  set(loader_option)
  if(GEN_EXTERNAL_LOADER)
    set(loader_option --external-loader)
  endif()

  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${QURVEL_GENERATOR_DIR} PYTHONDONTWRITEBYTECODE=1
            ${Python3_EXECUTABLE} -m qurvelgen module ${schema} --name ${shown} --module ${GEN_MODULE}
            --header-dir ${header_dir} --source-dir ${source_dir} ${loader_option} ${import_options}
    # The generator writes only what changed; touching keeps the outputs newer than the inputs.
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${header} ${source}
    DEPENDS ${schema} ${imports} ${QURVEL_GENERATOR_SOURCES}
    COMMENT "Generating ${GEN_MODULE} from ${shown}"
    VERBATIM)

  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${header_dir}>)
  if(NOT GEN_NO_INSTALL)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endfunction()

# qurvel_generate_loader(<target> MODULES <name>...)
#
# Adds to <target> the loader that runs the load-time set-ups of the given modules (generated with
# EXTERNAL_LOADER) in the library's module order, whatever the order given here.
function(qurvel_generate_loader target)
  cmake_parse_arguments(PARSE_ARGV 1 GEN "" "" "MODULES")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/src/ModuleLoader.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${QURVEL_GENERATOR_DIR} PYTHONDONTWRITEBYTECODE=1
            ${Python3_EXECUTABLE} -m qurvelgen loader ${source} ${GEN_MODULES}
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${source}
    DEPENDS ${QURVEL_GENERATOR_SOURCES}
    COMMENT "Generating the module loader of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()
