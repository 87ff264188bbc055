wez_test(private_mcp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/private_mcp_test.cpp LIBS wez::core
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}" "WEZ_MCP_PEER=${CMAKE_CURRENT_LIST_DIR}/platform/mcp_peer.mjs")
