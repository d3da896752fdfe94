# The page, assembled in the build folder beside korvex-web.js so that
# build/web/index.html opens straight from disk (included after web.cmake):
#
#   korvex-pages.js  the player of src/web/player.cc on the playback library
#                    (the simulated pages, the placeholders, the check and the
#                    measure of a PNG's data that korvex-preview has too), and
#                    src/web/script_gate.cc, what the page asks of a script a
#                    person opens before it plays it; one file, the WebAssembly
#                    inside
#   index.html, page.css and the page's scripts
#                    the page itself, copied from web/, with fflate.js (the
#                    ZIP library of the project file, from the npm registry
#                    by tools/fetch-fflate.sh) and its licence
#
# `cmake --build --preset web --target korvex-page` builds all of it.

add_executable(korvex-pages ${PROJECT_SOURCE_DIR}/src/web/player.cc ${PROJECT_SOURCE_DIR}/src/web/script_gate.cc)
target_link_libraries(korvex-pages PRIVATE korvex_playback)
target_compile_options(korvex-pages PRIVATE ${KORVEX_WARNINGS})
# The player copies many pages' worth of pixels a second: with WebAssembly's
# vector instructions and its bulk copies (every browser the page runs in
# has both) a transfer runs several times faster.
set(korvex_page_speed -msimd128 -mbulk-memory)
target_compile_options(korvex_pages PRIVATE ${korvex_page_speed})
target_compile_options(korvex_playback PRIVATE ${korvex_page_speed})
target_compile_options(korvex-pages PRIVATE ${korvex_page_speed})
target_link_options(korvex-pages PRIVATE ${korvex_page_speed})
target_link_options(korvex-pages PRIVATE
  -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=createKorvexPages
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web,worker,node
  -sEXPORTED_FUNCTIONS=_free,_player_memory,_player_set_picture,_player_load,_player_unchanged_frames,_player_finish,_player_frame_line,_player_frame_lines,_player_show,_player_thumbnail,_player_landings,_player_keep_at_most,_player_kept,_player_check,_player_transfer_count,_player_transfers,_player_transfer_fields,_player_picture,_player_png_fits,_player_png_refusal,_player_export_start,_player_export_step,_player_export_progress,_player_export_stopped_at,_player_export_frames,_player_export_delay,_player_export_bytes,_player_export_size,_player_export_end,_player_export_limit,_script_kind,_script_weigh
  -sEXPORTED_RUNTIME_METHODS=HEAPU8)

set(korvex_page_files index.html page.css cp932.js strings.js question-words.js rules.js check-words.js bus.js scene.js
  dialogue.js form.js undo.js path.js handles.js viewport.js marks.js piece-layout.js fflate.js fflate-LICENSE.txt
  project.js store.js files.js player.js
  state.js changes.js dom.js language-view.js console-view.js form-view.js left-over-view.js files-view.js
  script-view.js pictures-view.js opening.js open-view.js undo-view.js keeping-view.js pointing.js piece-page.js
  export-view.js timeline-view.js onion-view.js start.js)
set(korvex_page_copies)
foreach(file IN LISTS korvex_page_files)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${file} ${PROJECT_BINARY_DIR}/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${file}
    COMMENT "Copying the page's ${file}"
    VERBATIM)
  list(APPEND korvex_page_copies ${PROJECT_BINARY_DIR}/${file})
endforeach()
add_custom_target(korvex-page ALL DEPENDS ${korvex_page_copies} korvex-web korvex-pages)

# The page's files, one a line, for whoever packs the page (tools/release.sh).
list(JOIN korvex_page_files "\n" korvex_page_list)
file(WRITE ${PROJECT_BINARY_DIR}/page-files.txt "${korvex_page_list}\nkorvex-web.js\nkorvex-pages.js\n")
