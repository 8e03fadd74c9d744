# Owned children. The folder makes one target per Children*.cpp. ChildrenGeneratedTest runs on a small
# schema of generated records with children, built into it alone; the others on the Holder record of
# schemas/ChildrenHolder.schema, built into each of them.
if(TARGET records_ChildrenGeneratedTest)
  qurvel_generate(records_ChildrenGeneratedTest SCHEMA ${CMAKE_CURRENT_LIST_DIR}/schemas/ChildrenShelf.schema
                  NO_INSTALL IMPORTS ${PROJECT_SOURCE_DIR}/values/HwQurvelTypes.schema)
endif()
foreach(stem ChildrenTest ChildrenAttrLogTest ChildrenReaderTest ChildrenRuntimeTest)
  if(TARGET records_${stem})
    qurvel_generate(records_${stem} SCHEMA ${CMAKE_CURRENT_LIST_DIR}/schemas/ChildrenHolder.schema
                    NO_INSTALL IMPORTS ${PROJECT_SOURCE_DIR}/values/HwQurvelTypes.schema)
  endif()
endforeach()
