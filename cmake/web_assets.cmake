# Page libraries from npm (web/package-lock.json pins them), embedded into the
# executable and served by the router under "/static/vendor/".
#
# Appends "name=path" entries to HALVORA_EMBED_EXTRA.

set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(WEB_MODULES ${WEB_DIR}/node_modules)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WEB_DIR}/package-lock.json)

# Install the pinned libraries when they are missing or older than the lock file.
if(NOT EXISTS ${WEB_MODULES}/.package-lock.json OR
   ${WEB_DIR}/package-lock.json IS_NEWER_THAN ${WEB_MODULES}/.package-lock.json)
  find_program(NPM_PROGRAM npm REQUIRED)
  message(STATUS "Installing page libraries (npm ci in web/)")
  execute_process(COMMAND ${NPM_PROGRAM} ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci in web/ failed; the pages need their libraries")
  endif()
endif()

# npm ci writes every file anew, so the libraries are embedded from copies in the
# build tree that change only with their content: reinstalling the same versions
# rebuilds nothing. The lock file above is what brings a new version in.
set(WEB_COPIES ${CMAKE_BINARY_DIR}/generated/vendor)
function(halvora_embed_web_file name path)
  get_filename_component(folder ${WEB_COPIES}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${path} ${WEB_COPIES}/${name} ONLY_IF_DIFFERENT)
  set(HALVORA_EMBED_EXTRA ${HALVORA_EMBED_EXTRA} "static/vendor/${name}=${WEB_COPIES}/${name}"
      PARENT_SCOPE)
endfunction()

set(HALVORA_EMBED_EXTRA "")
halvora_embed_web_file(alpine.min.js ${WEB_MODULES}/alpinejs/dist/cdn.min.js)

# Space Grotesk in the weights the pages use (regular text 400, font-medium
# 500, font-bold 700; font-black asks for 900 and is drawn with the heaviest
# weight there is, 700), woff2 files only (every browser engine the shell runs
# on reads woff2). Their rules go into the pages' stylesheet below. The Latin
# files, which every page needs for its first paint, are written into the
# stylesheet itself (about 13 KB each), so the text is drawn in its font as
# soon as the stylesheet is there, with no request of its own; the other
# subsets point at the embedded files and are fetched only when a page shows
# one of their characters.
find_program(NODE_PROGRAM node REQUIRED)
set(FONT_DIR ${WEB_MODULES}/@fontsource/space-grotesk)
set(FONT_CSS ${CMAKE_BINARY_DIR}/generated/space-grotesk.css)
set(font_css "")
foreach(weight 400 500 700)
  file(READ ${FONT_DIR}/${weight}.css weight_css)
  string(REGEX REPLACE ", url\\([^)]*\\.woff\\) format\\('woff'\\)" "" weight_css "${weight_css}")
  set(latin space-grotesk-latin-${weight}-normal.woff2)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FONT_DIR}/files/${latin})
  execute_process(
    COMMAND ${NODE_PROGRAM} -e "process.stdout.write(require('fs').readFileSync(process.argv[1]).toString('base64'))"
            ${FONT_DIR}/files/${latin}
    OUTPUT_VARIABLE latin_base64 RESULT_VARIABLE base64_result)
  if(NOT base64_result EQUAL 0)
    message(FATAL_ERROR "cannot read ${latin}")
  endif()
  string(REPLACE "url(./files/${latin})" "url(data:font/woff2;base64,${latin_base64})"
         weight_css "${weight_css}")
  string(REPLACE "url(./files/" "url(/static/vendor/space-grotesk/files/" weight_css "${weight_css}")
  string(APPEND font_css "${weight_css}\n")
  file(GLOB weight_files ${FONT_DIR}/files/space-grotesk-*-${weight}-normal.woff2)
  list(REMOVE_ITEM weight_files ${FONT_DIR}/files/${latin})
  foreach(path IN LISTS weight_files)
    get_filename_component(file_name ${path} NAME)
    halvora_embed_web_file(space-grotesk/files/${file_name} ${path})
  endforeach()
endforeach()
file(WRITE ${FONT_CSS}.tmp "${font_css}")
file(COPY_FILE ${FONT_CSS}.tmp ${FONT_CSS} ONLY_IF_DIFFERENT)

# The pages' one stylesheet, compiled by Tailwind's own compiler (the lock file
# pins it) from web/pages.css, the classes named in the files it lists as
# sources, and the font rules. The result replaces the old one only when its
# content changed, so an edit that names no new class embeds nothing anew.
file(GLOB PAGE_STYLE_SOURCES ${CMAKE_SOURCE_DIR}/src/views/*
     ${CMAKE_SOURCE_DIR}/static/js/* ${CMAKE_SOURCE_DIR}/static/partials/*)
set(PAGES_INPUT ${CMAKE_BINARY_DIR}/generated/pages.input.css)
file(WRITE ${PAGES_INPUT}.tmp "@import \"${WEB_DIR}/pages.css\";\n@import \"${FONT_CSS}\";\n")
file(COPY_FILE ${PAGES_INPUT}.tmp ${PAGES_INPUT} ONLY_IF_DIFFERENT)
set(PAGES_CSS ${WEB_COPIES}/pages.css)
add_custom_command(
  OUTPUT ${PAGES_CSS}
  COMMAND ${NODE_PROGRAM} ${WEB_MODULES}/@tailwindcss/cli/dist/index.mjs
          --input ${PAGES_INPUT} --output ${PAGES_CSS}.new --minify
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PAGES_CSS}.new ${PAGES_CSS}
  DEPENDS ${PAGES_INPUT} ${WEB_DIR}/pages.css ${FONT_CSS} ${WEB_DIR}/package-lock.json
          ${PAGE_STYLE_SOURCES}
  COMMENT "Compiling the pages' stylesheet"
  VERBATIM)
list(APPEND HALVORA_EMBED_EXTRA "static/css/pages.css=${PAGES_CSS}")
