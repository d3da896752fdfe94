# lib.sh -- what the CI scripts share; sourced, not run.

# install_missing PACKAGE...: installs the Debian packages that are not yet
# installed, when running as root; otherwise names them and fails.
install_missing() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "${0##*/}: missing packages: ${missing[*]}" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The one way the CI scripts report a case: "ok" with its name (and what it
# showed) on standard output, or "FAIL" with its name and each problem on
# standard error; passed and failed count the cases for summary's line.
passed=0
failed=0

# report_ok NAME [DETAIL]
report_ok() {
  if [ $# -gt 1 ]; then printf 'ok   %-32s %s\n' "$1" "$2"; else echo "ok   $1"; fi
  passed=$((passed + 1))
}

# report_fail NAME [PROBLEM...]: one case failed, in as many ways as given.
report_fail() {
  local name=$1
  shift
  if [ $# -eq 0 ]; then
    echo "FAIL $name" >&2
  else
    local problem
    for problem in "$@"; do echo "FAIL $name: $problem" >&2; done
  fi
  failed=$((failed + 1))
}

# check NAME COMMAND...: runs the command; the case passes when it succeeds.
check() {
  local name=$1
  shift
  if "$@"; then report_ok "$name"; else report_fail "$name"; fi
}

# summary LABEL: the closing line, "LABEL: 3 passed, 0 failed (12 s)", the
# time counted from the script's `started`; fails when a case failed.
summary() {
  echo "$1: $passed passed, $failed failed ($((SECONDS - ${started:-0})) s)"
  [ "$failed" = 0 ]
}
