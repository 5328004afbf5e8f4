# qx_core_library(<name> SOURCES <files...> [DEPS <libs...>])
# The Qt-free library of one subsystem folder; quimerix_core gathers them all.
function(qx_core_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(qx_${name} STATIC ${A_SOURCES})
  target_include_directories(qx_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qx_${name} PUBLIC ${A_DEPS})
  target_link_libraries(quimerix_core INTERFACE qx_${name})
endfunction()

# qx_window_library(<name> SOURCES <files...> [DEPS <libs...>])
# The Qt windows of one subsystem (qx_<name>_window), on the Qt kit and the core libraries
# named; quimerix_ui gathers them all.
function(qx_window_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(qx_${name}_window STATIC ${A_SOURCES})
  target_include_directories(qx_${name}_window PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qx_${name}_window PUBLIC qx_qt ${A_DEPS})
  target_link_libraries(quimerix_ui PUBLIC qx_${name}_window)
endfunction()

# qx_ui_sources(<files...>): sources of the desktop program's own windows, built into quimerix_ui.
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
