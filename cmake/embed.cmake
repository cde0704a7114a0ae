# Generates a C++ source that embeds files into the executable with the
# assembler's .incbin, plus a sorted lookup table by name.
#
# halvora_embed(OUTPUT <file.cpp> FILES <name>=<path>...)
function(halvora_embed)
  cmake_parse_arguments(ARG "" "OUTPUT" "FILES" ${ARGN})
  list(SORT ARG_FILES)
  set(asm "")
  set(table "")
  set(paths "")
  set(index 0)
  # COFF (Windows) has no .previous: go back to .text, where top-level asm starts.
  if(WIN32)
    set(data_section ".section .rdata,\\\"dr\\\"")
    set(back ".text")
  else()
    set(data_section ".section .rodata")
    set(back ".previous")
  endif()
  foreach(entry IN LISTS ARG_FILES)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} name)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 path)
    list(APPEND paths "${path}")
    string(APPEND asm
      "asm(\"${data_section}\\n.balign 16\\nhalvora_embed_${index}:\\n"
      ".incbin \\\"${path}\\\"\\nhalvora_embed_${index}_end:\\n.byte 0\\n${back}\\n\");\n"
      "extern \"C\" const char halvora_embed_${index}[];\n"
      "extern \"C\" const char halvora_embed_${index}_end[];\n")
    string(APPEND table
      "    {\"${name}\", halvora_embed_${index}, halvora_embed_${index}_end},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(CONCAT content "// Generated at configure time. Do not edit.\n"
    "#include <algorithm>\n#include <iterator>\n#include \"support/embedded.hpp\"\n\n"
    "${asm}\nnamespace {\nstruct Entry { std::string_view name; const char* begin; const char* end; };\n"
    "const Entry kFiles[] = {\n${table}    {\"\", nullptr, nullptr}};\n}  // namespace\n\n"
    "namespace support {\n"
    "std::optional<std::string_view> embeddedFile(std::string_view name) {\n"
    "    auto last = std::prev(std::end(kFiles));\n"
    "    auto found = std::lower_bound(std::begin(kFiles), last, name,\n"
    "        [](const Entry& e, std::string_view n) { return e.name < n; });\n"
    "    if (found == last || found->name != name) return std::nullopt;\n"
    "    return std::string_view(found->begin, static_cast<size_t>(found->end - found->begin));\n"
    "}\n}  // namespace support\n")
  file(WRITE "${ARG_OUTPUT}.tmp" "${content}")
  file(COPY_FILE "${ARG_OUTPUT}.tmp" "${ARG_OUTPUT}" ONLY_IF_DIFFERENT)
  set_source_files_properties("${ARG_OUTPUT}" PROPERTIES OBJECT_DEPENDS "${paths}")
endfunction()
