list(APPEND BOOTNEST_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_encoder.cpp)
list(APPEND BOOTNEST_GLUE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/extract_command.cpp)
