#!/usr/bin/env bash
# Sources the bash completions and calls their functions with the words bash
# would give them, then types into a real interactive bash on a
# pseudo-terminal (completion_pty.py), which splits "--opt=value" at the "="
# as no hand-made word list does: once alone, and once after the
# bash-completion package's helpers when they are installed.
#   completion_test.sh zarncertutil.bash zarncertreport.bash
set -u
pty=$(realpath "${0%/*}/completion_pty.py")
report=$(realpath "$2")
source "$1"
source "$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" && touch leaf.pem ca.pem
failures=0
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  "_$1"
  local got=""
  if ((${#COMPREPLY[@]} > 0)); then
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  fi
  if [[ "$got" != "$want" ]]; then
    echo "FAIL: '${COMP_WORDS[*]}': expected '$want', got '$got'"
    failures=$((failures + 1))
  fi
}
expect "--quiet validate verify " zarncertutil ""
expect "validate verify " zarncertutil v
expect "verify " zarncertutil --quiet ver
expect "leaf.pem " zarncertutil validate l
expect "ca.pem leaf.pem " zarncertutil verify leaf.pem ""
expect "" zarncertutil validate leaf.pem ""
expect "" zarncertutil verify leaf.pem ca.pem ""
expect "" zarncertutil unknown ""
expect "--days " zarncertreport --d
expect "-- --color --critical --days --exclude --format --help --json --max-iterations --output --pass-env --pass-file --perfdata --quiet --sort --unique --version --warning -c -h -w " zarncertreport -
expect "nagios " zarncertreport --format n
expect "--format=prometheus " zarncertreport --format=p
expect "all " zarncertreport --format nagios --perfdata a
expect "20% 21d " zarncertreport -w 2
expect "leaf.pem " zarncertreport --output l
expect "--pass-env --pass-file " zarncertreport --pass
expect "leaf.pem " zarncertreport --pass-file l
ZCU_COMPLETION_PASS=x expect "ZCU_COMPLETION_PASS " zarncertreport --pass-env ZCU_COMPLETION_P
expect "expiry file " zarncertreport --sort ""
expect "always auto never " zarncertreport --color ""
expect "--color=always " zarncertreport --color=al
expect "--sort=expiry " zarncertreport --sort=e
expect "30 " zarncertreport --days 3
expect "ca.pem " zarncertreport --json c
expect "" zarncertreport -- --d
expect "leaf.pem " zarncertreport -- --json l
# The words bash gives for "--opt=value", "=" being in COMP_WORDBREAKS.
expect "text " zarncertreport --format = t
expect "always auto never " zarncertreport --color =
expect "all none worst " zarncertreport --perfdata =
expect "leaf.pem " zarncertreport --pass-file = l
expect "" zarncertreport --json = ""
expect "--days=30 " zarncertreport --days=3
# Options whose value is free text offer nothing, not file names.
expect "" zarncertreport --exclude ""
expect "" zarncertreport --max-iterations ""
expect "" zarncertreport --exclude=""
expect "7d " zarncertreport -c 7
expect "--unique " zarncertreport --u
expect "leaf.pem " zarncertreport --unique l
python3 "$pty" "$report" "$dir" || failures=$((failures + 1))
helpers=/usr/share/bash-completion/bash_completion
if [[ -r $helpers ]]; then
  python3 "$pty" "$report" "$dir" "$helpers" || failures=$((failures + 1))
fi
((failures == 0)) && echo "completion: all cases pass"
exit $((failures > 0))
