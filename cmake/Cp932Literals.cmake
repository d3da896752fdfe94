# cp932 bytes for every text literal, whichever compiler builds korvex.
#
# The sources keep their Japanese texts as readable UTF-8, and every console
# text and script line must still leave the program as cp932 bytes. GCC
# converts the literals itself (-fexec-charset=CP932). clang, and emscripten
# with it, has no cp932 execution charset: for it each source is first copied
# into the build tree with the non-ASCII text of its ordinary literals written
# as cp932 byte escapes (tools/lower_cp932.py, through the system's iconv,
# the converter GCC uses too), and the copies are compiled instead.
#
# After this file:
#   KORVEX_CP932_BY     COMPILER (GCC converts) or LOWERING (copies are built)
#   KORVEX_CHARSET      the compile options that go with it
#   korvex_cp932_sources(<out-var> <file>...)
#                       the files to compile for the given project files
#                       (sources and headers, relative to the project root)
#   korvex_cp932_include_root(<out-var> <dir>)
#                       the include folder that goes with <dir> (e.g. src)
#   korvex_lowered_copies(<out-var> <file>...)
#                       lowered copies whatever the compiler
#   korvex_check_cp932_lowering(<name> <target> <file>...)
#   korvex_check_cp932_refusal()
#                       the tests of the lowering, for a GCC build

set(KORVEX_LOWER_TOOL ${PROJECT_SOURCE_DIR}/tools/lower_cp932.py)
set(KORVEX_LOWERED_ROOT ${PROJECT_BINARY_DIR}/cp932)

# The bytes every way must give: 表 ends in the 0x5C of a backslash, and the
# fullwidth minus, U+FF0D, is 81 7C.
set(KORVEX_CP932_PROBE [[
static_assert(sizeof("表") == 3);
static_assert(static_cast<unsigned char>("表"[0]) == 0x95);
static_assert(static_cast<unsigned char>("表"[1]) == 0x5C);
static_assert(static_cast<unsigned char>("－"[0]) == 0x81);
static_assert(static_cast<unsigned char>("－"[1]) == 0x7C);
static_assert(sizeof("表A") == 4 && "表A"[2] == 'A');
int main() { return 0; }
]])

function(korvex_lowered_copies out_var)
  set(copies)
  foreach(file IN LISTS ARGN)
    set(source ${PROJECT_SOURCE_DIR}/${file})
    set(copy ${KORVEX_LOWERED_ROOT}/${file})
    # One rule a copy, however many targets compile it. The rules are seen
    # by the targets of the folder that made them only: call this from the
    # top CMakeLists.txt (or a file it includes).
    get_property(known GLOBAL PROPERTY KORVEX_LOWERED_FILES)
    if(NOT file IN_LIST known)
      set_property(GLOBAL APPEND PROPERTY KORVEX_LOWERED_FILES ${file})
      add_custom_command(
        OUTPUT ${copy}
        COMMAND ${Python3_EXECUTABLE} ${KORVEX_LOWER_TOOL} ${source} ${copy}
        DEPENDS ${source} ${KORVEX_LOWER_TOOL}
        COMMENT "Writing the texts of ${file} as cp932 escapes"
        VERBATIM)
    endif()
    list(APPEND copies ${copy})
  endforeach()
  set(${out_var} ${copies} PARENT_SCOPE)
endfunction()

function(korvex_cp932_sources out_var)
  if(KORVEX_CP932_BY STREQUAL "COMPILER")
    list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE files)
    set(${out_var} ${files} PARENT_SCOPE)
  else()
    korvex_lowered_copies(copies ${ARGN})
    set(${out_var} ${copies} PARENT_SCOPE)
  endif()
endfunction()

function(korvex_cp932_include_root out_var dir)
  if(KORVEX_CP932_BY STREQUAL "COMPILER")
    set(${out_var} ${PROJECT_SOURCE_DIR}/${dir} PARENT_SCOPE)
  else()
    set(${out_var} ${KORVEX_LOWERED_ROOT}/${dir} PARENT_SCOPE)
  endif()
endfunction()

include(CheckCXXSourceCompiles)
set(KORVEX_CHARSET -finput-charset=UTF-8 -fexec-charset=CP932)
set(CMAKE_REQUIRED_FLAGS "${KORVEX_CHARSET}")
list(JOIN CMAKE_REQUIRED_FLAGS " " CMAKE_REQUIRED_FLAGS)
check_cxx_source_compiles("${KORVEX_CP932_PROBE}" KORVEX_COMPILER_EMITS_CP932)
unset(CMAKE_REQUIRED_FLAGS)

if(KORVEX_COMPILER_EMITS_CP932)
  set(KORVEX_CP932_BY COMPILER)
  # Here Python serves the tests of the lowering alone.
  find_package(Python3 QUIET COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND AND (NOT DEFINED BUILD_TESTING OR BUILD_TESTING))
    message(STATUS "No python3: the tests that the clang builds' cp932 escapes match GCC's "
      "bytes are left out; korvex itself is built and tested as ever")
  endif()
else()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(KORVEX_ICONV iconv REQUIRED)
  # The same probe, lowered, must hold for this compiler as it is.
  set(probe ${PROJECT_BINARY_DIR}/cp932-probe/probe.cc)
  file(WRITE ${probe}.in "${KORVEX_CP932_PROBE}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${KORVEX_LOWER_TOOL} ${probe}.in ${probe}
    RESULT_VARIABLE lowered ERROR_VARIABLE lowering_error)
  if(NOT lowered EQUAL 0)
    message(FATAL_ERROR "tools/lower_cp932.py cannot lower a probe: ${lowering_error}")
  endif()
  # Compiled from the file: a macro like check_cxx_source_compiles would
  # read the escapes of the lowered text as its own.
  try_compile(KORVEX_LOWERED_LITERALS_ARE_CP932 ${PROJECT_BINARY_DIR}/cp932-probe/build
    SOURCES ${probe} CXX_STANDARD 20 OUTPUT_VARIABLE probe_output)
  if(NOT KORVEX_LOWERED_LITERALS_ARE_CP932)
    message(FATAL_ERROR
      "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} neither turns UTF-8 "
      "literals into cp932 (-fexec-charset=CP932) nor keeps the cp932 escapes "
      "that tools/lower_cp932.py writes. korvex writes every text as cp932 "
      "bytes.\n${probe_output}")
  endif()
  set(KORVEX_CP932_BY LOWERING)
  set(KORVEX_CHARSET)
endif()
message(STATUS "cp932 literals: ${KORVEX_CP932_BY}")

# korvex_check_cp932_lowering(<name> <target> <file>...): for a GCC build, a
# test Cp932Lowering.<name> that the lowered copies of <target>'s files
# compile, without any charset option, to the very objects GCC makes from the
# sources with its own conversion. Every literal is covered, whether or not a
# test scene reaches it; the clang builds then stand on the same bytes.
function(korvex_check_cp932_lowering name target)
  # The sanitizers write the name of the file compiled into the object, and
  # the copy's name is not the source's: the objects can only match in a
  # build without them, which the default workflow is.
  if(NOT KORVEX_CP932_BY STREQUAL "COMPILER" OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    return()
  endif()
  if(NOT Python3_Interpreter_FOUND)
    return()
  endif()
  korvex_lowered_copies(copies ${ARGN})
  add_library(${target}_lowered OBJECT ${copies})
  target_include_directories(${target}_lowered PRIVATE ${KORVEX_LOWERED_ROOT}/src)
  target_compile_options(${target}_lowered PRIVATE ${KORVEX_WARNINGS})
  # The same definitions, or the objects could not match.
  target_compile_definitions(${target}_lowered PRIVATE
    $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  add_test(NAME Cp932Lowering.${name}
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY}
      "-DCONVERTED=$<JOIN:$<TARGET_OBJECTS:${target}>,|>"
      "-DLOWERED=$<JOIN:$<TARGET_OBJECTS:${target}_lowered>,|>"
      -P ${PROJECT_SOURCE_DIR}/cmake/CompareObjects.cmake)
endfunction()

# korvex_check_cp932_refusal(): a test that a character cp932 cannot hold
# stops the lowering at its place, named.
function(korvex_check_cp932_refusal)
  if(NOT Python3_Interpreter_FOUND)
    return()
  endif()
  add_test(NAME Cp932Lowering.RefusesCharacterOutsideCp932
    COMMAND ${Python3_EXECUTABLE} ${KORVEX_LOWER_TOOL}
      ${PROJECT_SOURCE_DIR}/tests/data/not_cp932.cc
      ${CMAKE_CURRENT_BINARY_DIR}/cp932-refused/not_cp932.cc)
  set_tests_properties(Cp932Lowering.RefusesCharacterOutsideCp932 PROPERTIES
    PASS_REGULAR_EXPRESSION "not_cp932\\.cc:4:41: error: U\\+00E9 .* has no cp932 bytes")
endfunction()
