# qx_core_library(<name> SOURCES <files...> [DEPS <libs...>])
# The Qt-free library of one subsystem folder; quimerix_core gathers them all.
function(qx_core_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(qx_${name} STATIC ${A_SOURCES})
  target_include_directories(qx_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qx_${name} PUBLIC ${A_DEPS})
  target_link_libraries(quimerix_core INTERFACE qx_${name})
endfunction()

# qx_ui_sources(<files...>): window sources of the current folder, built into quimerix_ui.
function(qx_ui_sources)
  if(QX_BUILD_UI)
    target_sources(quimerix_ui PRIVATE ${ARGN})
  endif()
endfunction()

# qx_test(<name> LIBS <libs...>): one GoogleTest executable from the .cpp files of the current folder.
function(qx_test name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
