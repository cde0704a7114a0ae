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
halvora_embed_web_file(tailwind.js ${WEB_MODULES}/@tailwindcss/browser/dist/index.global.js)

# Space Grotesk 300 to 700: one stylesheet for all weights, woff2 files only
# (every browser engine the shell runs on reads woff2).
set(FONT_DIR ${WEB_MODULES}/@fontsource/space-grotesk)
set(FONT_CSS ${CMAKE_BINARY_DIR}/generated/space-grotesk.css)
set(font_css "")
foreach(weight 300 400 500 600 700)
  file(READ ${FONT_DIR}/${weight}.css weight_css)
  string(REGEX REPLACE ", url\\([^)]*\\.woff\\) format\\('woff'\\)" "" weight_css "${weight_css}")
  string(APPEND font_css "${weight_css}\n")
  file(GLOB weight_files ${FONT_DIR}/files/space-grotesk-*-${weight}-normal.woff2)
  foreach(path IN LISTS weight_files)
    get_filename_component(file_name ${path} NAME)
    halvora_embed_web_file(space-grotesk/files/${file_name} ${path})
  endforeach()
endforeach()
file(WRITE ${FONT_CSS}.tmp "${font_css}")
file(COPY_FILE ${FONT_CSS}.tmp ${FONT_CSS} ONLY_IF_DIFFERENT)
list(APPEND HALVORA_EMBED_EXTRA "static/vendor/space-grotesk/space-grotesk.css=${FONT_CSS}")
