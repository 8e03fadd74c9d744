# qurvel_generate(<target> SCHEMA <file> [MODULE <name>] [NO_INSTALL] [EXTERNAL_LOADER])
# qurvel_generate(<target> MODULE <name> [NO_INSTALL] [EXTERNAL_LOADER])
#
# Runs the schema compiler at build time on <file>, or on the schema of module <name> found on
# QURVEL_SCHEMA_PATH, and adds the generated sources to <target>: <name>.cpp and per record
# <name>.<Record>.cpp and its adapter's <name>.<Record>.Adapter.cpp (Adapter2.cpp on for a record of
# many attributes). The generated public header <name>.h goes to a directory of its own
# in the build tree, which becomes a public include directory of <target>, and is installed with the
# other headers unless NO_INSTALL is given. The schema's import statements name the modules it builds
# on; their schemas are found beside it and on QURVEL_SCHEMA_PATH.
#
# The compiler lists what it writes and reads at configure time, so that the build knows every
# source; a change to any schema read, or to the compiler, configures again. A schema that is
# missing or faulty stops the configuration. With EXTERNAL_LOADER the module's load-time set-up is
# left to the loader of qurvel_generate_loader.
set(QURVEL_GENERATOR_DIR ${PROJECT_SOURCE_DIR}/generator)
file(GLOB_RECURSE QURVEL_GENERATOR_SOURCES CONFIGURE_DEPENDS ${QURVEL_GENERATOR_DIR}/qurvelgen/*.py)
# The folders of the library's module schemas and of the sibling libraries' stand-ins, in lookup
# order. The directories' schemas are parts of the record modules, read where those name them.
set(QURVEL_SCHEMA_PATH
  ${PROJECT_SOURCE_DIR}/records
  ${PROJECT_SOURCE_DIR}/values
  ${PROJECT_SOURCE_DIR}/platform/schemas)
# The compiler uses the standard library only: no site packages (-S), which also spares their start-up.
set(QURVEL_GENERATOR
  ${CMAKE_COMMAND} -E env PYTHONPATH=${QURVEL_GENERATOR_DIR} PYTHONDONTWRITEBYTECODE=1 ${Python3_EXECUTABLE} -S -m qurvelgen)

# The schema of module <module> on QURVEL_SCHEMA_PATH, in <variable>; none is an error.
function(qurvel_schema_of module variable)
  foreach(folder IN LISTS QURVEL_SCHEMA_PATH)
    if(EXISTS ${folder}/${module}.schema)
      set(${variable} ${folder}/${module}.schema PARENT_SCOPE)
      return()
    endif()
  endforeach()
  list(JOIN QURVEL_SCHEMA_PATH ", " folders)
  message(FATAL_ERROR "No schema of module ${module} (${module}.schema) in ${folders}")
endfunction()

# What the compiler writes for <schema> (its sources, by file name) and reads (every schema, <schema>
# first), asked now: the compiler's "outputs" command, once per schema however many targets compile
# it. A faulty schema stops the configuration.
function(qurvel_schema_listing schema sources_variable schemas_variable)
  string(MD5 key ${schema})
  get_property(asked GLOBAL PROPERTY QURVEL_LISTED_${key} SET)
  if(NOT asked)
    file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${schema})
    set(path_options)
    foreach(folder IN LISTS QURVEL_SCHEMA_PATH)
      list(APPEND path_options --schema-path ${folder})
    endforeach()
    execute_process(COMMAND ${QURVEL_GENERATOR} outputs ${schema} --name ${shown} ${path_options}
                    OUTPUT_VARIABLE listing ERROR_VARIABLE fault RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "qurvelgen cannot compile ${shown}:\n${fault}")
    endif()
    set(sources)
    set(schemas)
    string(REPLACE "\n" ";" listing "${listing}")
    foreach(line IN LISTS listing)
      if(line MATCHES "^source (.+)$")
        list(APPEND sources ${CMAKE_MATCH_1})
      elseif(line MATCHES "^schema (.+)$")
        list(APPEND schemas ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY QURVEL_LISTED_${key} "${sources}")
    set_property(GLOBAL PROPERTY QURVEL_READ_${key} "${schemas}")
  endif()
  get_property(sources GLOBAL PROPERTY QURVEL_LISTED_${key})
  get_property(schemas GLOBAL PROPERTY QURVEL_READ_${key})
  # A change to any schema read, or to the compiler, configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schemas} ${QURVEL_GENERATOR_SOURCES})
  set(${sources_variable} ${sources} PARENT_SCOPE)
  set(${schemas_variable} ${schemas} PARENT_SCOPE)
endfunction()

# The schemas the compiler reads for <schema>, <schema> first, in <variable>.
function(qurvel_schemas_read schema variable)
  qurvel_schema_listing(${schema} sources schemas)
  set(${variable} ${schemas} PARENT_SCOPE)
endfunction()

function(qurvel_generate target)
  cmake_parse_arguments(PARSE_ARGV 1 GEN "NO_INSTALL;EXTERNAL_LOADER" "SCHEMA;MODULE" "")
  if(GEN_SCHEMA)
    get_filename_component(schema ${GEN_SCHEMA} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${schema})
      message(FATAL_ERROR "qurvel_generate(${target}): no schema ${schema}")
    endif()
  elseif(GEN_MODULE)
    qurvel_schema_of(${GEN_MODULE} schema)
  else()
    message(FATAL_ERROR "qurvel_generate(${target}): SCHEMA or MODULE is required")
  endif()
  if(NOT GEN_MODULE)
    get_filename_component(GEN_MODULE ${schema} NAME_WE)
  endif()
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${schema})
  set(schema_options ${schema} --name ${shown} --module ${GEN_MODULE})
  foreach(folder IN LISTS QURVEL_SCHEMA_PATH)
    list(APPEND schema_options --schema-path ${folder})
  endforeach()
  qurvel_schema_listing(${schema} source_names schemas)
  set(header_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/include)
  set(source_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/src)
  set(header ${header_dir}/${GEN_MODULE}.h)
  list(TRANSFORM source_names PREPEND ${source_dir}/ OUTPUT_VARIABLE sources)

  set(loader_option)
  if(GEN_EXTERNAL_LOADER)
    set(loader_option --external-loader)
  endif()
  add_custom_command(
    OUTPUT ${header} ${sources}
    COMMAND ${QURVEL_GENERATOR} module ${schema_options} --header-dir ${header_dir} --source-dir ${source_dir}
            ${loader_option}
    # The generator writes only what changed; touching keeps the outputs newer than the inputs.
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${header} ${sources}
    DEPENDS ${schemas} ${QURVEL_GENERATOR_SOURCES}
    COMMENT "Generating ${GEN_MODULE} from ${shown}"
    VERBATIM)

  target_sources(${target} PRIVATE ${sources} ${header})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${header_dir}>)
  if(NOT GEN_NO_INSTALL)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endfunction()

# qurvel_generate_loader(<target> MODULES <name>...)
#
# Adds to <target> the loader that runs the load-time set-ups of the given modules (generated with
# EXTERNAL_LOADER) in the order given: the library's load order, which is also its link order.
function(qurvel_generate_loader target)
  cmake_parse_arguments(PARSE_ARGV 1 GEN "" "" "MODULES")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/src/ModuleLoader.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${QURVEL_GENERATOR} loader ${source} ${GEN_MODULES}
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${source}
    DEPENDS ${QURVEL_GENERATOR_SOURCES}
    COMMENT "Generating the module loader of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()
