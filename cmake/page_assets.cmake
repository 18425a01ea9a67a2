# The page: built by Vite into build/ at the repository root, then compressed by
# tools/embed_page_assets into the C++ table that tolvo_core carries (context/page_assets.h).
# A change of any page source rebuilds the page, then the table, then the program.
find_program(TOLVO_NPM npm REQUIRED)

set(TOLVO_PAGE_DIR ${CMAKE_SOURCE_DIR}/page)
set(TOLVO_PAGE_OUT_DIR ${CMAKE_SOURCE_DIR}/build)
# These names are pinned in page/vite.config.ts; the page's document refers to them.
set(TOLVO_PAGE_SCRIPT /assets/index-BlKaJfAc.js)
set(TOLVO_PAGE_FILES /index.html ${TOLVO_PAGE_SCRIPT} /assets/index-BtU8eBt_.css)

# The same stamp as scripts/setup: the packages are installed again when the lock file changes.
set(TOLVO_PAGE_STAMP ${TOLVO_PAGE_DIR}/node_modules/.lock-stamp)
add_custom_command(
  OUTPUT ${TOLVO_PAGE_STAMP}
  COMMAND ${TOLVO_NPM} ci --no-audit --no-fund
  COMMAND ${CMAKE_COMMAND} -E copy ${TOLVO_PAGE_DIR}/package-lock.json ${TOLVO_PAGE_STAMP}
  WORKING_DIRECTORY ${TOLVO_PAGE_DIR}
  DEPENDS ${TOLVO_PAGE_DIR}/package-lock.json
  COMMENT "Installing the page's packages"
  VERBATIM)

file(GLOB_RECURSE TOLVO_PAGE_SOURCES CONFIGURE_DEPENDS ${TOLVO_PAGE_DIR}/src/*)
set(TOLVO_PAGE_OUTPUTS)
foreach(path IN LISTS TOLVO_PAGE_FILES)
  list(APPEND TOLVO_PAGE_OUTPUTS ${TOLVO_PAGE_OUT_DIR}${path})
endforeach()
add_custom_command(
  OUTPUT ${TOLVO_PAGE_OUTPUTS}
  COMMAND ${TOLVO_NPM} run build --silent
  WORKING_DIRECTORY ${TOLVO_PAGE_DIR}
  DEPENDS ${TOLVO_PAGE_SOURCES} ${TOLVO_PAGE_STAMP}
          ${TOLVO_PAGE_DIR}/index.html ${TOLVO_PAGE_DIR}/package.json
          ${TOLVO_PAGE_DIR}/vite.config.ts ${TOLVO_PAGE_DIR}/tsconfig.json
  COMMENT "Building the page"
  VERBATIM)

add_executable(embed_page_assets ${CMAKE_SOURCE_DIR}/tools/embed_page_assets.cpp)
target_link_libraries(embed_page_assets PRIVATE PkgConfig::BROTLI PkgConfig::OPENSSL)
set_target_properties(embed_page_assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(TOLVO_PAGE_TABLE ${CMAKE_BINARY_DIR}/generated/page_assets_table.cpp)
add_custom_command(
  OUTPUT ${TOLVO_PAGE_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND embed_page_assets --out ${TOLVO_PAGE_TABLE} --root ${TOLVO_PAGE_OUT_DIR}
          --script ${TOLVO_PAGE_SCRIPT} ${TOLVO_PAGE_FILES}
  DEPENDS embed_page_assets ${TOLVO_PAGE_OUTPUTS}
  COMMENT "Embedding the page"
  VERBATIM)
target_sources(tolvo_core PRIVATE ${TOLVO_PAGE_TABLE})
