#!/usr/bin/env bash
# Sources the bash completion and calls its function as bash would.
set -u
source "$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" && touch leaf.pem ca.pem
failures=0
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _zarncertutil
  local got=""
  if ((${#COMPREPLY[@]} > 0)); then
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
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
((failures == 0)) && echo "completion: all cases pass"
exit $((failures > 0))
