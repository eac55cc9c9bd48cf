#!/usr/bin/env bash
# Sources the bash completions and calls their functions with the words bash
# would give them, then types into a real interactive bash on a
# pseudo-terminal (completion_pty.py), which splits "--opt=value" at the "="
# as no hand-made word list does: once alone, and once after the
# bash-completion package's helpers when they are installed. Given the
# report program, it also holds the completion to the options its --help
# lists: each of them offered, and none that takes a value completed as a
# file name unless it is one.
#   completion_test.sh zarncertutil.bash zarncertreport.bash [zarncertreport]
set -u
pty=$(realpath "${0%/*}/completion_pty.py")
report=$(realpath "$2")
program=""
(($# > 2)) && program=$(realpath "$3")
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
expect "-- --ca --chain --color --critical --crl-days --days --ehlo --exclude --fetch-issuers --format --help --jobs --json --max-iterations --name --one-address --one-key-type --output --pass-env --pass-file --per-address --perfdata --purpose --quiet --resolve --security-level --servername --sort --targets --timeout --unique --version --warning -c -h -w " zarncertreport -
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
expect "3 " zarncertreport --crl-days 3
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
# Endpoints: a file for --targets, hints for --timeout, nothing for a name,
# an address or a number.
expect "--one-address --one-key-type " zarncertreport --one
expect "leaf.pem " zarncertreport --targets l
expect "--targets=leaf.pem " zarncertreport --targets=l
expect "10s 2s 500ms " zarncertreport --timeout ""
expect "--timeout=500ms " zarncertreport --timeout=5
for option in --servername --resolve --jobs --per-address --ehlo; do
  expect "" zarncertreport "$option" ""
  expect "" zarncertreport "$option" = ""
done
# A scheme, left open for the host, for letters that start no file's name.
expect "smtp:// smtps:// " zarncertreport smt
expect "https:// " zarncertreport ht
expect "xmpp-server:// xmpp:// " zarncertreport xm
expect "postgres:// postgresql:// " zarncertreport postgres
expect "leaf.pem " zarncertreport l
expect "" zarncertreport gopher
expect "" zarncertreport -- ht
touch ftp-notes.pem
expect "ftp-notes.pem " zarncertreport ft
rm ftp-notes.pem
if [[ -n $program ]]; then
  help=$("$program" --help) || failures=$((failures + 1))
  listed=$(grep -oE '^ +(-[a-z],)?--[a-z-]+' <<<"$help" | tr -d ' ' | tr ',' '\n' |
    LC_ALL=C sort | tr '\n' ' ')
  COMP_WORDS=(zarncertreport -)
  COMP_CWORD=1
  _zarncertreport
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | grep -vx -- -- | LC_ALL=C sort | tr '\n' ' ')
  if [[ $listed != "$offered" ]]; then
    echo "FAIL: --help lists '$listed', the completion offers '$offered'"
    failures=$((failures + 1))
  fi
  # An option shown with a value name takes one; only FILE and PATH name files.
  while read -r option value; do
    COMPREPLY=()
    if ! _zarncertreport_values "$option" "l"; then
      echo "FAIL: $option $value: its value is completed as an operand"
      failures=$((failures + 1))
    elif [[ $value != FILE && $value != PATH && ${COMPREPLY[*]} == *leaf.pem* ]]; then
      echo "FAIL: $option $value: its value is completed as a file"
      failures=$((failures + 1))
    fi
  done < <(sed -nE 's/^ +(-[a-z],)?(--[a-z-]+) ([A-Z][^ ]*).*/\2 \3/p' <<<"$help")
fi
python3 "$pty" "$report" "$dir" || failures=$((failures + 1))
helpers=/usr/share/bash-completion/bash_completion
if [[ -r $helpers ]]; then
  python3 "$pty" "$report" "$dir" "$helpers" || failures=$((failures + 1))
fi
((failures == 0)) && echo "completion: all cases pass"
exit $((failures > 0))
