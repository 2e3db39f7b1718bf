# A resource library lib<name>.so in the program folder, made with Qt's resource compiler
# from a folder holding strings.txt and bitmaps/, icons/ and cursors/ (<number>.png).
# Its resources lie under ":/<name>", which its exported qvResourcePrefix() names.
function(qv_resource_library name folder)
  set(prefixSource ${CMAKE_CURRENT_BINARY_DIR}/${name}Prefix.cpp)
  file(CONFIGURE OUTPUT ${prefixSource} CONTENT
    "extern \"C\" __attribute__((visibility(\"default\"))) const char* qvResourcePrefix() {\n  return \":/${name}\";\n}\n")
  add_library(${name} SHARED ${prefixSource})
  target_link_libraries(${name} PRIVATE Qt6::Core)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${folder}
    ${folder}/strings.txt ${folder}/bitmaps/* ${folder}/icons/* ${folder}/cursors/*)
  list(TRANSFORM files PREPEND ${folder}/ OUTPUT_VARIABLE paths)
  qt_add_resources(${name} ${name}_resources PREFIX "/${name}" BASE ${folder} FILES ${paths})
endfunction()
