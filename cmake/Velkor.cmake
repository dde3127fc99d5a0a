# velkor_library(NAME DIR [DEPS ...]): a static library of every .cpp under src/DIR.
function(velkor_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  if(NOT sources)
    # A folder whose code is still to come: keep the target so dependents can name it.
    set(stub ${CMAKE_BINARY_DIR}/generated/stub_${name}.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELKOR_LIBRARIES ${name})
endfunction()

# velkor_client_library(NAME DIR [DEPS ...]): a client backend library under src/DIR. Unlike the game
# libraries it is not taken by every executable: only the client app and the client tests link it.
function(velkor_client_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PkgConfig::SDL2)
  set_property(GLOBAL APPEND PROPERTY VELKOR_CLIENT_LIBRARIES ${name})
endfunction()

# Components register themselves from static initialisers, so executables take every object file of
# the game libraries, not only the ones something references.
function(velkor_link_all target)
  get_property(libs GLOBAL PROPERTY VELKOR_LIBRARIES)
  velkor_link_whole(${target} ${libs})
endfunction()

# velkor_link_layer(TARGET LIB ...): takes whole the given libraries and every Velkor library they
# depend on, and nothing above them: a server needs no bot or simulator code, a bot no simulator.
function(velkor_link_layer target)
  set(pending ${ARGN})
  set(closure)
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST closure OR NOT lib MATCHES "^velkor_")
      continue()
    endif()
    list(APPEND closure ${lib})
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  velkor_link_whole(${target} ${closure})
endfunction()

function(velkor_link_whole target)
  foreach(lib IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE ${lib})
    target_link_options(${target} PRIVATE "LINKER:--whole-archive,$<TARGET_FILE:${lib}>,--no-whole-archive")
  endforeach()
endfunction()

# velkor_test(NAME LABEL SOURCES ... [LIBS ...] [DEPS ...]): a GoogleTest executable whose cases CTest lists
# under LABEL. LIBS are Velkor libraries taken whole (their components register themselves); without LIBS
# it takes every Velkor library. DEPS are linked normally.
function(velkor_test name label)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A test folder whose first test is still being written.
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LIBS)
    velkor_link_whole(${name} ${ARG_LIBS} velkor_platform_core velkor_common)
  else()
    velkor_link_all(${name})
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_DEPS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VELKOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VELKOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${label}
                       ENVIRONMENT "VELKOR_ASSETS=${CMAKE_SOURCE_DIR}/assets;VELKOR_LOG_LEVEL=warning")
endfunction()
