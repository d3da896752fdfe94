# breaks.sh -- another build of korvex ended from outside at any moment of
# a run, and on a full disk: whatever ends it, the folder holds the earlier
# script byte for byte or the complete new one and nothing beside it, and a
# run broken off never says it succeeded. Sourced after against_native.sh
# (its same_bytes; report_ok and report_fail from .ci/lib.sh) by
# .ci/windows, which sets
#   scratch     an empty folder of its own
#   data        tests/data
#   linux_bin   the Linux build
#   restart     a command that makes the next run start its system afresh
#               (for Wine: its server stopped, so that a run starts as
#               slowly as a first one), or empty
#   status_lost the signals whose exit status the system itself decides
#               before the build can act (for Wine: QUIT, which it answers by
#               ending the program with 0), or empty
#   settle      the most seconds the system may take, once the program has
#               ended, to remove the files that go with it (for Wine: its
#               server closes a killed program's handles a moment after the
#               program itself has gone), or empty
# and then calls hold_breaks LABEL COMMAND... and hold_full_disk LABEL
# COMMAND...; each group of runs is one case, failed by any run of it.

# The default piece over a line of 499 divisions: a script of some 160 KB,
# long enough to be broken off while it is written.
long_replies() {
  printf 'BACK.MU\nPARTS.MU\n'
  printf '\n%.0s' $(seq 12)
  printf '499\n\n\n'
}

# run_broken DIR SIGNAL DELAY INPUT COMMAND...: starts the command in DIR
# over an earlier script BREAK.mml, its input from INPUT (a FIFO held open
# stands for someone who has not answered yet), sends SIGNAL after DELAY
# seconds and prints its exit status.
run_broken() {
  local dir=$1 signal=$2 delay=$3 input=$4
  shift 4
  local hold= pid rc=0
  if [ "$input" = held ]; then
    mkfifo "$dir/replies"
    input="$dir/replies"
  fi
  (cd "$dir" && exec "$@" BREAK <"$input" >out 2>err) &
  pid=$!
  [ -p "$input" ] && exec {hold}>"$input"
  sleep "$delay"
  kill -"$signal" "$pid" 2>/dev/null || true
  wait "$pid" || rc=$?
  [ -n "$hold" ] && exec {hold}>&-
  echo "$rc"
}

# The files in DIR beside BREAK.mml and the run's own.
left_beside() {
  (cd "$1" && find . -type f ! -name BREAK.mml ! -name out ! -name err ! -name replies | head -3)
}

# What a broken run left in DIR: fine when BREAK.mml is the earlier script
# or the complete one, and nothing but the run's own files is beside it
# once the system has finished ending the run.
left_whole() {
  local dir=$1 complete=$2 label=$3 rc=$4
  local left waited=0
  left=$(left_beside "$dir")
  while [ -n "$left" ] && [ "$waited" -lt $((${settle:-0} * 100)) ]; do
    sleep 0.01
    waited=$((waited + 1))
    left=$(left_beside "$dir")
  done
  if [ -n "$left" ]; then
    report_fail "$label" "exit $rc, and left $left"
    return 1
  fi
  if ! cmp -s "$earlier" "$dir/BREAK.mml" && ! cmp -s "$complete" "$dir/BREAK.mml"; then
    report_fail "$label" "exit $rc, and BREAK.mml is neither the earlier script nor the complete one"
    return 1
  fi
  if [ "$rc" = 0 ] && ! cmp -s "$complete" "$dir/BREAK.mml" && [[ " $status_lost " != *" $5 "* ]]; then
    report_fail "$label" "exit 0 without the complete script"
    return 1
  fi
}

# hold_breaks LABEL COMMAND...: the other build started as COMMAND.
hold_breaks() {
  local label=$1
  shift
  local root="$scratch/breaks" broken=0
  mkdir -p "$root"
  earlier="$root/earlier.mml"
  printf 'an earlier script\r\n' >"$earlier"
  local complete="$root/complete.mml" replies="$root/long.replies"
  long_replies >"$replies"
  (cd "$root" && "$linux_bin" complete <"$replies" >/dev/null)
  local zero=/dev/zero
  echo "== $label broken off at any moment"

  # A break at a prompt, from the first moments of a run on: exit 1 (or 130,
  # the signal itself, before the system has set up any handler, as on
  # Linux), never a success. Half of the runs start their system afresh.
  local i dir rc delay signal kept=0 ended=0 before=$failed
  for i in $(seq 24); do
    dir="$root/int-$i"
    mkdir -p "$dir"
    cp "$earlier" "$dir/BREAK.mml"
    [ $((i % 2)) = 0 ] && [ -n "$restart" ] && $restart
    delay=$(printf '0.%03d' $((RANDOM % 600)))
    rc=$(run_broken "$dir" INT "$delay" held "$@")
    if [ "$rc" != 1 ] && [ "$rc" != 130 ]; then
      report_fail "break at a prompt after $delay s" "exit $rc, not 1"
      continue
    fi
    if left_whole "$dir" "$earlier" "break at a prompt after $delay s" "$rc"; then kept=$((kept + 1)); fi
  done
  if [ "$failed" = "$before" ]; then
    report_ok break_at_a_prompt "$kept of 24 runs: exit 1 and the earlier script"
  fi

  # Every ending signal while the long script is asked for and written (a
  # run of some 50 ms once the system is up): the earlier script or the
  # complete one, nothing beside it.
  for signal in INT TERM HUP QUIT; do
    kept=0 ended=0 before=$failed
    for i in $(seq 8); do
      dir="$root/$signal-$i"
      mkdir -p "$dir"
      cp "$earlier" "$dir/BREAK.mml"
      delay=$(printf '0.%03d' $((RANDOM % 80)))
      rc=$(run_broken "$dir" "$signal" "$delay" "$replies" "$@")
        left_whole "$dir" "$complete" "$signal after $delay s" "$rc" "$signal" || continue
      if cmp -s "$complete" "$dir/BREAK.mml"; then ended=$((ended + 1)); else kept=$((kept + 1)); fi
    done
    if [ "$failed" = "$before" ]; then
      report_ok "$signal" "$kept runs kept the earlier script, $ended ended complete"
    fi
  done

  # An input without end (NULs at the first prompt), stopped.
  for signal in INT TERM; do
    dir="$root/zero-$signal"
    mkdir -p "$dir"
    cp "$earlier" "$dir/BREAK.mml"
    rc=$(run_broken "$dir" "$signal" 1 "$zero" "$@")
    if left_whole "$dir" "$earlier" "< /dev/zero stopped by $signal" "$rc"; then
      report_ok "zero_input_$signal" "exit $rc, the earlier script kept"
    fi
  done
}

# hold_full_disk LABEL COMMAND...: the long script on a disk of 64 KB over
# an earlier script of 20,000 bytes, and with none: exit 3, the earlier
# script or nothing left, the words of Linux for a full disk. Skipped where
# no small file system can be mounted (not root).
hold_full_disk() {
  local label=$1
  shift
  local root="$scratch/full" side with rc
  echo "== $label on a full disk"
  for with in earlier none; do
    for side in linux other; do
      mkdir -p "$root/$with-$side"
      if ! mount -t tmpfs -o size=64k korvex-full "$root/$with-$side" 2>/dev/null; then
        report_ok full_disk "skipped: no small file system can be mounted here"
        return 0
      fi
      [ "$with" = earlier ] && head -c 20000 /dev/zero | tr '\0' k >"$root/$with-$side/SCENE1.mml"
      local run=("$linux_bin")
      [ "$side" = other ] && run=("$@")
      rc=0
      (cd "$root/$with-$side" && long_replies | "${run[@]}" SCENE1 >../$with-$side.out 2>../$with-$side.err) ||
        rc=$?
      echo "$rc" >"$root/$with-$side.rc"
      tar -C "$root/$with-$side" -cf "$root/$with-$side.tar" .
      umount "$root/$with-$side"
    done
    local problems=()
    [ "$(cat "$root/$with-linux.rc")" = 3 ] || problems+=("the Linux build exited $(cat "$root/$with-linux.rc")")
    [ "$(cat "$root/$with-other.rc")" = 3 ] || problems+=("$label exited $(cat "$root/$with-other.rc")")
    same_bytes "$root/$with-linux.out" "$root/$with-other.out" || problems+=("console differs")
    # (Windows' runtime ends the lines of standard error with CR LF.)
    if [ "$(tr -d '\r' <"$root/$with-other.err")" != "korvex: cannot write 'SCENE1.mml': No space left on device" ] ||
       [ "$(tr -d '\r' <"$root/$with-linux.err")" != "$(tr -d '\r' <"$root/$with-other.err")" ]; then
      problems+=("standard error: $(head -c 200 "$root/$with-other.err")")
    fi
    mkdir -p "$root/$with-linux.files" "$root/$with-other.files"
    tar -C "$root/$with-linux.files" -xf "$root/$with-linux.tar"
    tar -C "$root/$with-other.files" -xf "$root/$with-other.tar"
    diff -r "$root/$with-linux.files" "$root/$with-other.files" >/dev/null ||
      problems+=("the files left differ")
    if [ ${#problems[@]} -gt 0 ]; then
      report_fail "full_disk_$with" "${problems[@]}"
    else
      report_ok "full_disk_$with" \
        "exit 3, $([ "$with" = earlier ] && echo 'the earlier script kept' || echo 'nothing left')"
    fi
  done
}
