list(APPEND BOOTNEST_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stop_request.cpp)
list(APPEND BOOTNEST_GLUE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/extract_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_commands.cpp)
