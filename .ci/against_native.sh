# against_native.sh -- the scenes on which another build of korvex must
# behave as the Linux build does, byte for byte: the console output, every
# file written and the exit code. Sourced by .ci/windows (korvex.exe under
# Wine) and .ci/web (korvex.js under Node.js), which set
#   scratch     an empty folder of their own
#   data        tests/data
#   linux_bin   the Linux build
# and then call compare_with_native LABEL COMMAND... The cases cover the
# default and the clipped scene of tests/data, CR LF and Ctrl-Z in the input,
# cp932 bytes in replies, refused values, every early exit (2 to 5), the help
# words, scripts put in place over earlier ones, names whose path is 250 to
# 270 characters long on Windows, dialogues generated around the name and
# held to a model (.ci/dialogue_model.py), a Ctrl-C, and a name that an
# editor takes during the dialogue of a script written in place, each
# reported as one case through .ci/lib.sh, which the caller has sourced.
# Standard error must agree, each reason worded alike.

# --- the cases -------------------------------------------------------------
# Each case_NAME runs in an empty folder, may put coordinate files there,
# writes the replies to ../input and sets ARGS, EXPECT (exit code) and FILE
# (a file the run must leave behind, or empty); and where they differ from
# the usual, ERRORS (the lines the run writes on standard error: one for an
# exit code of 2 to 5, none otherwise) and WINDOWS=no for a case whose names
# Windows does not hold as Linux does. The folder the case is made in has a
# name as long as those the builds run in.

case_defaults() {
  ARGS=(SCENE1) EXPECT=0 FILE=SCENE1.mml
  cp "$data/default.replies" ../input
}

case_name_prompt() {
  ARGS=() EXPECT=0 FILE=SCENE2.mml
  printf 'SCENE2\nB.MU\nP.MU\n' >../input
}

case_empty_name() {
  ARGS=() EXPECT=0 FILE=.mml
  printf '\n' >../input
}

case_clipping() {
  # The clipped scene, its coordinate file with CR LF line ends.
  ARGS=(SCENE3) EXPECT=0 FILE=SCENE3.mml
  sed 's/$/\r/' "$data/clipped.zh" >clipped.zh
  cp "$data/clipped.replies" ../input
}

case_empty_argument() {
  # An empty first word names the script ".mml" without asking.
  ARGS=("") EXPECT=0 FILE=.mml
  printf 'B.MU\nP.MU\n' >../input
}

case_crlf_typed() {
  # Every reply ends in CR LF; a CR inside "1<CR>2" vanishes, giving 12; the
  # region is refused once; three pieces; the save areas are typed, with a
  # refused X; a straight line off the page with a refused division count.
  ARGS=(SCENE4.TXT) EXPECT=0 FILE=SCENE4.TXT
  printf '%s\r\n' BACK.MU PARTS.MU 8 0 167 99 no 8 1$'\r'2 167 111 '' \
    3 '' '' 336 '' yes N 636 624 390 616 398 '' -16 -20 648 420 500 7 '' 'P:R16;' >../input
}

case_ctrl_z() {
  # The input ends at the Ctrl-Z: the piece name is PAR, and the 320 after it
  # is never read, so every later question takes its default.
  ARGS=(SCENE5) EXPECT=0 FILE=SCENE5.mml
  printf 'BACK.MU\r\nPAR\032TS.MU\r\n320\r\n' >../input
}

case_ctrl_z_coord() {
  ARGS=(SCENE6) EXPECT=0 FILE=SCENE6.mml
  printf '0 0\r\n8 -8\r\n+16 16\r\n24\r\n\032' >P.ZH
  printf '\n\n\n\n\n\n\n\n\nn\nP.ZH\n' >../input
}

case_cp932_replies() {
  # Shift-JIS bytes pass through untouched, 0x5C trail bytes included, and a
  # percent sign is text, not a format.
  ARGS=(SCENE7) EXPECT=0 FILE=SCENE7.mml
  {
    printf 'BACK\x95\x5c.MU\n%%d%%s\x83\x5c.MU\n'
    for _ in $(seq 14); do printf '\n'; done
    printf '\x8e\x9f %%n\n'
  } >../input
}

case_many_pieces() {
  # 255 pieces laid out by their proposals, 499 divisions: the largest scene.
  ARGS=(SCENE8) EXPECT=0 FILE=SCENE8.mml
  {
    printf '%s\n' B P 0 0 7 1 '' 255
    for _ in $(seq 508); do printf '\n'; done
    printf '%s\n' '' '' '' 0 0 632 399 499 '' 'P:R64;'
  } >../input
}

case_missing_coord_file() {
  ARGS=(SCENE9) EXPECT=2 FILE=SCENE9.mml
  printf '\n\n\n\n\n\n\n\n\nN\nNOTHERE\n' >../input
}

case_coord_file_is_directory() {
  ARGS=(SCENE10) EXPECT=2 FILE=SCENE10.mml
  mkdir DIR.zh
  printf '\n\n\n\n\n\n\n\n\nN\nDIR\n' >../input
}

case_script_in_missing_folder() {
  ARGS=(NODIR/SCENE.MML) EXPECT=3 FILE=
  printf 'BACK.MU\n' >../input
}

case_script_is_directory() {
  ARGS=(OUT) EXPECT=3 FILE=
  mkdir OUT.mml
  : >../input
}

case_two_pairs() {
  ARGS=(SCENE11) EXPECT=4 FILE=SCENE11.mml
  printf '0 0\n8 8\n16\n' >TWO.zh
  printf '\n\n\n\n\n\n\n\n\nN\nTWO\n' >../input
}

case_pairs_with_commas() {
  ARGS=(SCENE12) EXPECT=4 FILE=SCENE12.mml
  printf '10,20\n30,40\n50,60\n' >COMMA.zh
  printf '\n\n\n\n\n\n\n\n\nN\nCOMMA\n' >../input
}

case_501_pairs() {
  ARGS=(SCENE13) EXPECT=4 FILE=SCENE13.mml
  seq 1002 >BIG.zh
  printf '\n\n\n\n\n\n\n\n\nN\nBIG\n' >../input
}

case_input_ends_at_refused_default() {
  # Left X 320, then the input ends: the right X default 319 is refused.
  ARGS=(SCENE14) EXPECT=5 FILE=SCENE14.mml
  printf '\n\n320\n' >../input
}

case_input_ends_at_refused_piece() {
  # A region at the right edge: the second piece's proposed X cannot fit.
  ARGS=(SCENE15) EXPECT=5 FILE=SCENE15.mml
  printf '%s\n' '' '' 576 0 639 99 '' 2 >../input
}

case_help() {
  # Answered, and nothing made.
  ARGS=(--help) EXPECT=0 FILE=
  cp "$data/default.replies" ../input
}

case_script_named_help() {
  ARGS=(./--help) EXPECT=0 FILE=--help
  cp "$data/default.replies" ../input
}

case_over_an_earlier_script() {
  # Written beside the earlier script and moved over it.
  ARGS=(SCENE16) EXPECT=0 FILE=SCENE16.mml
  printf 'an earlier script\r\n' >SCENE16.mml
  cp "$data/default.replies" ../input
}

case_early_end_over_an_earlier_script() {
  # A run that ends early leaves an earlier script as it was, and says so.
  ARGS=(SCENE17) EXPECT=2 FILE=SCENE17.mml ERRORS=2
  printf 'an earlier script\r\n' >SCENE17.mml
  printf '\n\n\n\n\n\n\n\n\nN\nNOTHERE\n' >../input
}

case_hard_linked_script() {
  # Written in place, so that both names show the new script.
  ARGS=(SCENE18) EXPECT=0 FILE=SCENE18.mml
  printf 'an earlier script\r\n' >SCENE18.mml
  ln SCENE18.mml OTHER.mml
  cp "$data/default.replies" ../input
}

case_name_at_the_path_limit() {
  # The whole path 250 bytes long: Windows holds the name, but not a
  # temporary beside it named after it.
  local base
  base=$(head -c $((250 - ${#PWD} - 5)) /dev/zero | tr '\0' L)
  ARGS=("$base.mml") EXPECT=0 FILE="$base.mml"
  cp "$data/default.replies" ../input
}

case_name_at_the_name_limit() {
  # A last component of 254 bytes, which every build takes whole.
  local base
  base=$(head -c 250 /dev/zero | tr '\0' N)
  ARGS=("$base.mml") EXPECT=0 FILE="$base.mml"
  cp "$data/default.replies" ../input
}

case_cp932_names() {
  # The script's name as a word, a coordinate file's typed, both in cp932
  # (日本語 and 経路), as on a Japanese machine.
  ARGS=($'\x93\xfa\x96\x7b') EXPECT=0 FILE=$'\x93\xfa\x96\x7b.mml' WINDOWS=no
  cp "$data/clipped.zh" $'\x8c\x6f\x98\x48.zh'
  sed "s/^clipped\$/$(printf '\x8c\x6f\x98\x48')/" "$data/clipped.replies" >../input
}

case_unknown_option() {
  # Names the script as any word does; standard error says so.
  ARGS=(-v) EXPECT=0 FILE=-v.mml ERRORS=1
  cp "$data/default.replies" ../input
}

# --- names around 260 characters -----------------------------------------------
# The whole path as Windows sees it ("Z:" and the folder as Wine shows it,
# the name) LENGTH characters long, over an earlier script but for a run to
# its end, which then makes the name new: written under its name with
# nothing beside it, and an earlier script kept after an early end.
case_windows_path() {
  local length=$1 ending=$2 base
  base=$(head -c $((length - ${#PWD} - 3 - 4)) /dev/zero | tr '\0' W)
  ARGS=("$base.mml") FILE="$base.mml"
  case $ending in
    complete) EXPECT=0 && cp "$data/default.replies" ../input ;;
    missing) EXPECT=2 && cp "$data/clipped.replies" ../input ;;
    too_few) EXPECT=4 && printf '1 2\n' >clipped.zh && cp "$data/clipped.replies" ../input ;;
    refused) EXPECT=5 && printf 'BACK.MU\nPARTS.MU\n320\n' >../input ;;
  esac
  if [ "$EXPECT" != 0 ]; then
    printf 'an earlier script\r\n' >"$FILE"
    ERRORS=2
  fi
}

windows_paths=()
for length in 250 254 258 260 262 266 270; do
  for ending in complete missing too_few refused; do windows_paths+=("windows_path $length $ending"); done
done

# --- dialogues generated around the name ----------------------------------------
# .ci/dialogue_model.py makes them at random (names up to 2,000 bytes, as
# the argument or typed, through folders made or missing, over an earlier
# script or none, to the end or ended with 2, 4 or 5) and holds the Linux
# runs to its own account of what korvex must do; each is run here as a
# case too, so that the other build is held to the Linux one.
generated_count=${KORVEX_GENERATED:-100}
generated_seed=${KORVEX_GENERATED_SEED:-2026}

case_generated() {
  local from="$generated/$1"
  cp -a "$from/setup/." .
  cp "$from/input" ../input
  ARGS=()
  if [ -s "$from/args" ]; then mapfile -d '' -t ARGS <"$from/args"; fi
  read -r EXPECT ERRORS <"$from/expect"
  FILE=$(cat "$from/file")
}

cases=(defaults name_prompt empty_name empty_argument clipping crlf_typed ctrl_z ctrl_z_coord
       cp932_replies many_pieces missing_coord_file coord_file_is_directory
       script_in_missing_folder script_is_directory two_pairs pairs_with_commas
       501_pairs input_ends_at_refused_default input_ends_at_refused_piece
       help script_named_help over_an_earlier_script early_end_over_an_earlier_script
       hard_linked_script name_at_the_path_limit name_at_the_name_limit cp932_names
       unknown_option "${windows_paths[@]}")

# --- the runner ------------------------------------------------------------

# Names the first differing byte of two files, or says they are equal.
same_bytes() {
  local diff
  if diff=$(cmp -- "$1" "$2" 2>&1); then return 0; fi
  echo "  $diff" >&2
  return 1
}

# The tool's lines on a standard error, CR dropped.
error_lines() {
  tr -d '\r' <"$1" | grep '^korvex: ' || true
}

# run_case "NAME [WORD...]": case_NAME, given the words, in a folder named
# by all of them.
run_case() {
  local words=($1)
  local name
  name=$(IFS=_ && echo "${words[*]}")
  local dir="$scratch/cases/$name"
  mkdir -p "$dir/setup"
  ARGS=() EXPECT= FILE= ERRORS= WINDOWS=yes
  pushd "$dir/setup" >/dev/null
  "case_${words[0]}" "${words[@]:1}"
  popd >/dev/null
  if [ -z "$ERRORS" ]; then
    ERRORS=0
    [ "$EXPECT" -ge 2 ] && [ "$EXPECT" -le 5 ] && ERRORS=1
  fi
  if [ "$WINDOWS" = no ] && [[ "$other_label" == *Wine* ]]; then
    report_ok "$name" "not for Windows, whose names differ here"
    return
  fi
  cp -a "$dir/setup" "$dir/linux"
  cp -a "$dir/setup" "$dir/other"

  local linux_rc=0 other_rc=0
  (cd "$dir/linux" && timeout 60 "$linux_bin" "${ARGS[@]}" <../input >../linux.out 2>../linux.err) ||
    linux_rc=$?
  (cd "$dir/other" && timeout 60 "${other_cmd[@]}" "${ARGS[@]}" <../input >../other.out 2>../other.err) ||
    other_rc=$?
  echo "$linux_rc" >"$dir/linux.rc"

  local problems=()
  if [ "$linux_rc" != "$EXPECT" ]; then
    problems+=("the Linux build exited $linux_rc, not $EXPECT")
  fi
  if [ "$other_rc" != "$linux_rc" ]; then
    problems+=("$other_label exited $other_rc, the Linux build $linux_rc")
  fi
  if [ -n "$FILE" ] && [ ! -f "$dir/linux/$FILE" ]; then
    problems+=("the Linux build left no $FILE")
  fi
  # Standard error holds a line for an early end, the reason worded as
  # every build words it.
  if [ "$(error_lines "$dir/linux.err")" != "$(error_lines "$dir/other.err")" ]; then
    problems+=("standard error differs")
    diff <(error_lines "$dir/linux.err") <(error_lines "$dir/other.err") | head -5 >&2 || true
  fi
  if [ "$(grep -c '^korvex: ' "$dir/linux.err")" != "$ERRORS" ] ||
     [ "$(wc -l <"$dir/linux.err")" != "$ERRORS" ]; then
    problems+=("the Linux build gave not $ERRORS lines on standard error")
  fi
  if ! same_bytes "$dir/linux.out" "$dir/other.out"; then
    problems+=("console output differs")
  fi
  local listing
  if ! listing=$(diff -r "$dir/linux" "$dir/other" 2>&1); then
    problems+=("files differ")
    echo "$listing" | head -5 >&2
    for f in $(cd "$dir/linux" && find . -type f); do
      [ -f "$dir/other/$f" ] && same_bytes "$dir/linux/$f" "$dir/other/$f" || true
    done
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    report_fail "$name" "${problems[@]}"
    return
  fi
  local bytes=0
  [ -n "$FILE" ] && bytes=$(wc -c <"$dir/linux/$FILE")
  report_ok "$name" "$(printf 'exit %s, %6d console bytes, %6d script bytes' \
    "$linux_rc" "$(wc -c <"$dir/linux.out")" "$bytes")"
}


# --- Ctrl-C ------------------------------------------------------------------
# The run waits at the piece image prompt with its input held open, over an
# earlier script of its name, gets the break, and must end with exit code 1
# and the same console output. The new script was being written beside the
# earlier one, which must be left byte for byte, and nothing else.

# Waits until the file shows `count` arrows "->", the end of a prompt.
wait_for_prompts() {
  local file=$1 count=$2 tries=0
  until [ "$(grep -a -o -- '->' "$file" 2>/dev/null | wc -l)" -ge "$count" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || return 1
    sleep 0.1
  done
}

# Runs one build at the piece image prompt, breaks it, prints its exit code.
break_at_prompt() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cp "$earlier" "$dir/BREAK.mml"
  mkfifo "$dir/replies"
  (cd "$dir" && exec "$@" BREAK <replies >out 2>err) &
  local pid=$!
  exec {hold}>"$dir/replies"
  printf 'BACK.MU\n' >&"$hold"
  local rc
  if wait_for_prompts "$dir/out" 2; then
    sleep 0.2
    kill -INT "$pid"
    rc=0
    wait "$pid" || rc=$?
  else
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" || true
    rc=timeout
  fi
  exec {hold}>&-
  echo "$rc"
}

# --- A name taken during the dialogue -------------------------------------------
# A script with two names is written in place, for both. While the run waits
# for its last reply, an editor saves another file under the name the run
# was given: the run must end with exit code 3, write into neither file, and
# leave the editor's file and the other name's earlier script as they were.

# Runs one build over EDIT.mml, the editor saving at the last prompt; prints
# its exit code.
replaced_at_last_prompt() {
  local dir=$1
  shift
  mkdir -p "$dir"
  printf 'an earlier script\r\n' >"$dir/EDIT.mml"
  ln "$dir/EDIT.mml" "$dir/OTHER.mml"
  mkfifo "$dir/replies"
  (cd "$dir" && exec "$@" EDIT <replies >out 2>err) &
  local pid=$!
  exec {hold}>"$dir/replies"
  head -c -1 "$data/default.replies" >&"$hold"
  local rc
  if wait_for_prompts "$dir/out" 13; then
    printf 'what the editor saved\r\n' >"$dir/saved" && mv "$dir/saved" "$dir/EDIT.mml"
    printf '\n' >&"$hold"
    exec {hold}>&-
    rc=0
    wait "$pid" || rc=$?
  else
    exec {hold}>&-
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" || true
    rc=timeout
  fi
  rm -f "$dir/replies"
  echo "$rc"
}

# compare_with_native LABEL COMMAND...: every case, the Ctrl-C and the name
# taken during the dialogue, the other build started as COMMAND followed by
# the arguments.
compare_with_native() {
  other_label=$1
  shift
  other_cmd=("$@")
  echo "== $other_label against the Linux build"
  local name
  for name in "${cases[@]}"; do run_case "$name"; done

  # The generated dialogues, then the Linux runs held to the model.
  generated="$scratch/generated"
  python3 .ci/dialogue_model.py make "$generated_seed" "$generated_count" "$generated"
  echo "== $generated_count dialogues generated from seed $generated_seed"
  local n
  for ((n = 0; n < generated_count; n++)); do run_case "generated g$n"; done
  if python3 .ci/dialogue_model.py check "$generated" "$scratch/cases"; then
    report_ok model "the Linux build is as the model says in all $generated_count"
  else
    report_fail model "the Linux build is not as the model says"
  fi

  ctrl_c="$scratch/ctrl_c"
  earlier="$scratch/earlier.mml"
  (cd "$scratch" && printf 'EARLIER.MU\n' | "$linux_bin" earlier >/dev/null)
  linux_rc=$(break_at_prompt "$ctrl_c/linux" timeout 60 "$linux_bin")
  other_rc=$(break_at_prompt "$ctrl_c/other" timeout 60 "${other_cmd[@]}")
  local problems=()
  [ "$linux_rc" = 1 ] || problems+=("the Linux build ended with $linux_rc, not 1")
  [ "$other_rc" = 1 ] || problems+=("$other_label ended with $other_rc, not 1")
  same_bytes "$ctrl_c/linux/out" "$ctrl_c/other/out" || problems+=("console output differs")
  for side in linux other; do
    same_bytes "$earlier" "$ctrl_c/$side/BREAK.mml" ||
      problems+=("the $side run did not leave the earlier script")
    left=$(cd "$ctrl_c/$side" && find . -type f ! -name BREAK.mml ! -name out ! -name err | head -3)
    [ -z "$left" ] || problems+=("the $side run left $left")
  done
  if [ ${#problems[@]} -gt 0 ]; then
    report_fail ctrl_c "${problems[@]}"
  else
    report_ok ctrl_c "exit 1, the earlier script of $(wc -c <"$earlier") bytes kept on Linux and by $other_label"
  fi

  taken="$scratch/taken"
  linux_rc=$(replaced_at_last_prompt "$taken/linux" timeout 60 "$linux_bin")
  other_rc=$(replaced_at_last_prompt "$taken/other" timeout 60 "${other_cmd[@]}")
  problems=()
  [ "$linux_rc" = 3 ] || problems+=("the Linux build ended with $linux_rc, not 3")
  [ "$other_rc" = 3 ] || problems+=("$other_label ended with $other_rc, not 3")
  same_bytes "$taken/linux/out" "$taken/other/out" || problems+=("console output differs")
  [ "$(error_lines "$taken/linux/err")" = "$(error_lines "$taken/other/err")" ] ||
    problems+=("standard error differs")
  for side in linux other; do
    [ "$(cat "$taken/$side/EDIT.mml")" = $'what the editor saved\r' ] ||
      problems+=("the $side run wrote over the editor's file")
    [ "$(cat "$taken/$side/OTHER.mml")" = $'an earlier script\r' ] ||
      problems+=("the $side run wrote into the other name's script")
    left=$(cd "$taken/$side" && find . -type f ! -name EDIT.mml ! -name OTHER.mml ! -name out ! -name err | head -3)
    [ -z "$left" ] || problems+=("the $side run left $left")
  done
  if [ ${#problems[@]} -gt 0 ]; then
    report_fail name_taken "${problems[@]}"
  else
    report_ok name_taken "exit 3, the editor's file and the other name kept on Linux and by $other_label"
  fi
}
