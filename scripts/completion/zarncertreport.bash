# bash completion for zarncertreport: its options, the values of --days,
# --sort and --color, files for --pass-file, variable names for --pass-env,
# and files and directories for the paths.
_zarncertreport() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # After --, every word is a path.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
    fi
  done
  case $prev in
    --days) mapfile -t COMPREPLY < <(compgen -W "0 7 14 30 60 90" -- "$cur"); return 0 ;;
    --sort) mapfile -t COMPREPLY < <(compgen -W "file expiry" -- "$cur"); return 0 ;;
    --color) mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur"); return 0 ;;
    --pass-file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return 0 ;;
    --pass-env) mapfile -t COMPREPLY < <(compgen -e -- "$cur"); return 0 ;;
  esac
  case $cur in
    --sort=*) mapfile -t COMPREPLY < <(compgen -P --sort= -W "file expiry" -- "${cur#--sort=}") ;;
    --color=*) mapfile -t COMPREPLY < <(compgen -P --color= -W "auto always never" -- "${cur#--color=}") ;;
    -*)
      mapfile -t COMPREPLY < <(compgen -W "--days --json --sort --quiet --color --pass-file --pass-env --help --version --" -- "$cur") ;;
    *)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
  return 0
}
complete -F _zarncertreport zarncertreport
