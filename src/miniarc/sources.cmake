list(APPEND BOOTNEST_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parallel_deflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crap_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypt_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tar_format.cpp)
list(APPEND BOOTNEST_GLUE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/addfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crap_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypt_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tar_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gzip_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listdir_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package.cpp)
