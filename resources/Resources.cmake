# Reads resources/resources.list and embeds every file it names into the
# library trellume_resources, with a table of (type, id, label) -> bytes.
set(RES_LIST ${CMAKE_SOURCE_DIR}/resources/resources.list)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RES_LIST})
file(STRINGS ${RES_LIST} RES_LINES)

set(RES_ASM "")
set(RES_TABLE "")
set(RES_FILES "")
set(RES_INDEX 0)
foreach(line IN LISTS RES_LINES)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REGEX MATCH "^([A-Z]+)[ \t]+([0-9]+)[ \t]+([^ \t]+)[ \t]+(src|gen):([^ \t]+)$" ok "${line}")
  if(NOT ok)
    message(FATAL_ERROR "resources.list: cannot read the line '${line}' (expected: TYPE ID LABEL src:|gen:FILE)")
  endif()
  set(type ${CMAKE_MATCH_1})
  set(id ${CMAKE_MATCH_2})
  set(label ${CMAKE_MATCH_3})
  if(CMAKE_MATCH_4 STREQUAL "src")
    set(file ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_5})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "resources.list: ${type} ${id} \"${label}\" names ${file}, which does not exist")
    endif()
  else()
    set(file ${TRELLUME_GENERATED_DIR}/${CMAKE_MATCH_5})
  endif()
  list(APPEND RES_FILES ${file})
  string(APPEND RES_ASM
    "    .section .rodata.trellume_res_${RES_INDEX},\"a\"\n"
    "    .balign 16\n"
    "trellume_res_${RES_INDEX}_begin:\n"
    "    .incbin \"${file}\"\n"
    "trellume_res_${RES_INDEX}_end:\n"
    "    .byte 0\n"
    "    .globl trellume_res_${RES_INDEX}_begin\n"
    "    .globl trellume_res_${RES_INDEX}_end\n")
  string(APPEND RES_DECL "extern \"C\" const unsigned char trellume_res_${RES_INDEX}_begin[], trellume_res_${RES_INDEX}_end[];\n")
  string(APPEND RES_TABLE "    {\"${type}\", ${id}, \"${label}\", trellume_res_${RES_INDEX}_begin, trellume_res_${RES_INDEX}_end},\n")
  math(EXPR RES_INDEX "${RES_INDEX} + 1")
endforeach()

set(RES_GEN_DIR ${CMAKE_BINARY_DIR}/resources)
file(CONFIGURE OUTPUT ${RES_GEN_DIR}/embedded.S CONTENT "${RES_ASM}    .section .note.GNU-stack,\"\",@progbits\n")
file(CONFIGURE OUTPUT ${RES_GEN_DIR}/embedded_table.cpp CONTENT
"// Generated from resources/resources.list.
#include \"platform/ResourceTable.h\"
${RES_DECL}
namespace cinder::app::detail {
static const ResourceEntry kEntries[] = {
${RES_TABLE}    {nullptr, 0, nullptr, nullptr, nullptr}
};
std::span<const ResourceEntry> embeddedResources() { return {kEntries, ${RES_INDEX}}; }
}
")

string(REPLACE ";" "\n" RES_FILES_TEXT "${RES_FILES}")
file(CONFIGURE OUTPUT ${RES_GEN_DIR}/files.txt CONTENT "${RES_FILES_TEXT}\n")

# Fails the build with the names of missing files before the assembler sees them.
add_custom_command(OUTPUT ${RES_GEN_DIR}/files.checked
  COMMAND ${CMAKE_COMMAND} -DLIST=${RES_GEN_DIR}/files.txt -DSTAMP=${RES_GEN_DIR}/files.checked
          -P ${CMAKE_SOURCE_DIR}/resources/CheckFiles.cmake
  DEPENDS ${RES_LIST} ${RES_FILES}
  COMMENT "Checking the resource files")
add_custom_target(resource_files DEPENDS ${RES_GEN_DIR}/files.checked)
if(TARGET generated_assets)
  add_dependencies(resource_files generated_assets)
endif()

set_source_files_properties(${RES_GEN_DIR}/embedded.S PROPERTIES OBJECT_DEPENDS "${RES_FILES};${RES_GEN_DIR}/files.checked")
add_library(trellume_resources STATIC ${RES_GEN_DIR}/embedded.S ${RES_GEN_DIR}/embedded_table.cpp)
target_include_directories(trellume_resources PUBLIC ${CMAKE_SOURCE_DIR}/src)
add_dependencies(trellume_resources resource_files)
