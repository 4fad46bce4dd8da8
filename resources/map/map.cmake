# The topology map's pictures are drawn by a small generator at build time and
# embedded into zelqclient. The generator takes the file names from the map's
# own name tables, so a picture exists for every name the map can ask for.
set(_map_src ${CMAKE_SOURCE_DIR}/resources/map)
set(_toplogy ${CMAKE_SOURCE_DIR}/toplogy)
add_executable(zelq_mapimagegen
    ${_map_src}/mapimagegen.cpp
    ${_toplogy}/device.cpp ${_toplogy}/device.h
    ${_toplogy}/imagepath.cpp ${_toplogy}/imagepath.h
    ${_toplogy}/qimagenamegengerator.cpp ${_toplogy}/qimagenamegengerator.h)
target_include_directories(zelq_mapimagegen PRIVATE ${_toplogy})
target_link_libraries(zelq_mapimagegen PRIVATE Qt5::Gui Qt5::Widgets)
set_target_properties(zelq_mapimagegen PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools-bin AUTOUIC OFF AUTORCC OFF)

set(_map_out ${CMAKE_CURRENT_BINARY_DIR}/mapimages)
set(_map_cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_map_generated.cpp)
add_custom_command(OUTPUT ${_map_cpp}
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${_map_out}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:zelq_mapimagegen> ${_map_out}
    COMMAND Qt5::rcc --name map -o ${_map_cpp} ${_map_out}/map.qrc
    DEPENDS zelq_mapimagegen
    COMMENT "Drawing the map pictures"
    VERBATIM)
set_source_files_properties(${_map_cpp} PROPERTIES GENERATED TRUE SKIP_AUTOGEN ON)
# The resource object registers itself when loaded and nothing refers to it,
# so a static archive (the tests' support library) would drop it. Its object
# file goes onto the link line of every program that links zelqclient.
add_library(zelqmapresources OBJECT ${_map_cpp})
target_link_libraries(zelqmapresources PRIVATE Qt5::Core)
set_target_properties(zelqmapresources PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_link_libraries(zelqclient PUBLIC $<TARGET_OBJECTS:zelqmapresources>)
add_dependencies(zelqclient zelqmapresources)
