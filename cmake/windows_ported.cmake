# The Windows build while the launcher is being ported: the portable sources
# that need nothing Linux-only, the Windows seams, and a test binary run under
# Wine. It grows into the full build as the remaining seams land.
add_library(halvora_core STATIC
  src/handlers/pipe.cpp
  src/handlers/pipe_protocol.cpp
  src/handlers/registry.cpp
  src/handlers/session_table.cpp
  src/platform/process.cpp
  src/platform/registry.cpp
  src/platform/self_update.cpp
  src/platform/wmic_output.cpp
  src/support/background.cpp
  src/support/hash.cpp
  src/support/json.cpp
  src/support/log.cpp
  src/support/random.cpp
  src/support/text.cpp
  ${OS_SOURCES})
target_include_directories(halvora_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(halvora_core
  PUBLIC nlohmann_json::nlohmann_json Threads::Threads
  PRIVATE ${OS_LIBRARIES})

# GoogleTest from Debian's sources, built for Windows.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The stand-in game as Windows programs, for the end-to-end runs under Wine.
add_subdirectory(tools/fakeclient)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
