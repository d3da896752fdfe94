# The core built with emscripten, linked twice (included from the top
# CMakeLists.txt, whose folder holds the rules of the lowered copies):
#
#   korvex.js      korvex for Node.js: `node build/web/korvex.js NAME` behaves
#                  as the console program does, its arguments, standard input
#                  byte by byte, files in the current folder, the console
#                  bytes and the exit codes, Ctrl-C included.
#   korvex-web.js  the same dialogue for a page: one file (the WebAssembly
#                  inside), files in memory, the answers given and the
#                  console bytes taken as arrays, one fresh instance a run.
#
# Both want Node.js' modules of emscripten's own tools where Debian puts them:
# the web presets set NODE_PATH=/usr/share/nodejs. korvex_pages, the simulated
# pages, is built here too, for a page to link.

# The whole program in one file, the WebAssembly inside; a run that ends runs
# the exit handlers, so that every stream is written out as at a native exit.
# An early end comes back to the driver as a C++ exception (the top
# CMakeLists.txt says which form); names are bytes from the program to the
# folder (byte-names.js).
set(KORVEX_WEB_COMMON -sSINGLE_FILE=1 -sEXIT_RUNTIME=1 -sMODULARIZE=1
    -sSTRICT=1 -sALLOW_MEMORY_GROWTH=1
    "SHELL:--post-js ${PROJECT_SOURCE_DIR}/web/byte-names.js")

add_executable(korvex ${korvex_main_source})
target_link_libraries(korvex PRIVATE korvex_core)
target_compile_options(korvex PRIVATE ${KORVEX_WARNINGS})
# NODERAWFS: the real folder and the process's own descriptors 0 to 2, read
# and written as bytes. node-main.js runs the program in a child process, so
# that the command is free to take a Ctrl-C while a read waits.
target_link_options(korvex PRIVATE ${KORVEX_WEB_COMMON}
  -sENVIRONMENT=node -sNODERAWFS=1 -sEXPORT_NAME=createKorvexNode
  # node-main.js hands the words over itself; -sSTRICT takes no Module
  # settings in unless named.
  -sINCOMING_MODULE_JS_API=arguments,thisProgram
  # The page's cp932 encoder, for what is typed at a UTF-8 terminal
  # (src/console/terminal.cc).
  "SHELL:--extern-pre-js ${PROJECT_SOURCE_DIR}/web/cp932.js"
  "SHELL:--extern-post-js ${PROJECT_SOURCE_DIR}/web/node-main.js")
set_property(TARGET korvex APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/node-main.js
  ${PROJECT_SOURCE_DIR}/web/byte-names.js ${PROJECT_SOURCE_DIR}/web/cp932.js)

add_executable(korvex-web ${korvex_web_main_source} ${PROJECT_SOURCE_DIR}/src/web/scene_from_script.cc)
target_link_libraries(korvex-web PRIVATE korvex_core korvex_recover)
target_compile_options(korvex-web PRIVATE ${KORVEX_WARNINGS})
# The page calls runDialogue() of run-dialogue.js rather than main, and the
# core's rules through run-dialogue.js's rules(); a run whose answers ran out
# ends as korvex ends when its input is taken away. src/web/dialogue.cc is
# its main: korvex's, with the dialogue's records handed to the page.
# sceneFromScript() of scene-from-script.js reads a script back into the
# replies korvex writes it for, on the same core. A page makes an instance a
# run, each from the WebAssembly it compiled once (instantiateWasm).
target_link_options(korvex-web PRIVATE ${KORVEX_WEB_COMMON}
  -sENVIRONMENT=web,worker,node -sEXPORT_NAME=createKorvex -sINVOKE_RUN=0
  -sINCOMING_MODULE_JS_API=instantiateWasm
  -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0
  -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=callMain,FS,HEAPU8,HEAP16
  -sEXPORTED_FUNCTIONS=_main,_free,_korvex_memory,_korvex_questions,_korvex_reply_number,_korvex_reply_is_no,_korvex_read_coordinates,_korvex_path_pairs,_korvex_landing_x,_korvex_line_points,_korvex_coordinate_file,_korvex_script_file_name,_korvex_coord_file_name,_korvex_answer_length,_scene_memory,_scene_from_script
  "SHELL:--post-js ${PROJECT_SOURCE_DIR}/web/run-dialogue.js"
  "SHELL:--post-js ${PROJECT_SOURCE_DIR}/web/scene-from-script.js")
set_property(TARGET korvex-web APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/run-dialogue.js
  ${PROJECT_SOURCE_DIR}/web/scene-from-script.js ${PROJECT_SOURCE_DIR}/web/byte-names.js)

# korvex.js as a program of its own, to stand where korvex is started by path.
configure_file(${PROJECT_SOURCE_DIR}/web/korvex-node ${PROJECT_BINARY_DIR}/korvex-node
  COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
