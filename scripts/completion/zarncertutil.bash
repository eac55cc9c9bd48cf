# bash completion for zarncertutil: --quiet and the operation words first,
# then as many file names as the operation takes.
_zarncertutil() {
  local cur=${COMP_WORDS[COMP_CWORD]} i op="" at=0 operands
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == --quiet ]] && continue
    op=${COMP_WORDS[i]} at=$i
    break
  done
  COMPREPLY=()
  if [[ -z $op ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--quiet validate verify" -- "$cur")
    return 0
  fi
  case $op in
    validate) operands=1 ;;
    verify) operands=2 ;;
    *) return 0 ;;
  esac
  if ((COMP_CWORD - at <= operands)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}
complete -F _zarncertutil zarncertutil
