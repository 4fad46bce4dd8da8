# The main window's resources: its style sheet, and its pictures rendered at
# build time from the SVG sources in svg/ by a small generator, listed in
# images.txt (source, resource name, width, height). Included from
# src/CMakeLists.txt; appends to ZELQ_CLIENT_RESOURCES there.
find_package(Qt5 5.15 REQUIRED COMPONENTS Svg)
set(_zm_dir ${CMAKE_SOURCE_DIR}/resources/main)
set(_zm_out ${CMAKE_BINARY_DIR}/resources/main)

add_executable(zelq-imagegen ${_zm_dir}/imagegen.cpp)
target_link_libraries(zelq-imagegen PRIVATE Qt5::Gui Qt5::Svg)
set_target_properties(zelq-imagegen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/buildtools)

file(STRINGS ${_zm_dir}/images.txt _zm_lines REGEX "^[^#]")
set(_zm_sources)
set(_zm_outputs)
set(_zm_qrc "<RCC>\n  <qresource prefix=\"/\">\n")
foreach(_line ${_zm_lines})
    string(REGEX REPLACE " +" ";" _f "${_line}")
    list(GET _f 0 _src)
    list(GET _f 1 _name)
    list(APPEND _zm_sources ${_zm_dir}/svg/${_src})
    list(APPEND _zm_outputs ${_zm_out}/${_name})
    string(APPEND _zm_qrc "    <file alias=\"${_name}\">${_zm_out}/${_name}</file>\n")
endforeach()
string(APPEND _zm_qrc "  </qresource>\n</RCC>\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zm_dir}/images.txt)

add_custom_command(OUTPUT ${_zm_outputs}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:zelq-imagegen> ${_zm_dir}/images.txt ${_zm_dir}/svg ${_zm_out}
    DEPENDS zelq-imagegen ${_zm_dir}/images.txt ${_zm_sources}
    COMMENT "Rendering the main window's pictures"
    VERBATIM)

# The pictures' resource file lists generated files, so it is compiled by an
# explicit rule that depends on them rather than by AUTORCC.
set(_zm_images_qrc ${_zm_out}/mainimages.qrc)
file(WRITE ${_zm_images_qrc}.in "${_zm_qrc}")
configure_file(${_zm_images_qrc}.in ${_zm_images_qrc} COPYONLY)
set_source_files_properties(${_zm_images_qrc} PROPERTIES SKIP_AUTORCC ON)
qt5_add_resources(_zm_images_cpp ${_zm_images_qrc} OPTIONS -no-compress)
set_source_files_properties(${_zm_images_cpp} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)

list(APPEND ZELQ_CLIENT_RESOURCES ${_zm_dir}/main.qrc ${_zm_images_cpp})
