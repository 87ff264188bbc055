wez_test(mcp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mcp_test.cpp LIBS wez::mcp
  ENV "WEZ_BUNDLE_CONTENTS=${WEZ_BUNDLE_CONTENTS}" "WEZ_MCP_PEER=${CMAKE_CURRENT_LIST_DIR}/mcp_peer.mjs")
wez_benchmark(mcp_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mcp_bench.cpp LIBS wez::mcp)
target_compile_definitions(mcp_bench PRIVATE "WEZ_BENCH_CONTENTS=\"${WEZ_BUNDLE_CONTENTS}\""
  "WEZ_BENCH_SDK_CLIENT=\"${CMAKE_CURRENT_LIST_DIR}/mcp_sdk_client.mjs\""
  "WEZ_BENCH_PEER=\"${CMAKE_CURRENT_LIST_DIR}/mcp_peer.mjs\"")
