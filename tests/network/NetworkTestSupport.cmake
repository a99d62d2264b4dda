# wh_network_test_support: what the network tests and the lobby benchmark share
# (a raw session peer, free ports on 127.0.0.1, the lobby's stub script modules).
# Included from the top when tests or benchmarks are built; it links no gtest.
add_library(wh_network_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WhRawSessionPeer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WhRejoinFlood.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZLobbyTestNetwork.cpp)
target_include_directories(wh_network_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(wh_network_test_support PUBLIC wh_network)
