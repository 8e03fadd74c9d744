# Owned children. The folder makes one target per Children*.cpp. ChildrenTest and ChildrenAttrLogTest
# run on a record written the way the generator writes one (ChildrenHolder.h); ChildrenGeneratedTest on
# a small schema of generated records with children, built into it alone.
if(TARGET records_ChildrenGeneratedTest)
  qurvel_generate(records_ChildrenGeneratedTest SCHEMA ${CMAKE_CURRENT_LIST_DIR}/schemas/ChildrenShelf.schema
                  NO_INSTALL IMPORTS ${PROJECT_SOURCE_DIR}/values/HwQurvelTypes.schema)
endif()
