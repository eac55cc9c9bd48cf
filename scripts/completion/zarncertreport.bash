# bash completion for zarncertreport: its options, the values of --days,
# --format, --sort, --color, --perfdata and the thresholds, files for
# --pass-file and --output, variable names for --pass-env, and files and
# directories for the paths.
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
    --format) mapfile -t COMPREPLY < <(compgen -W "text json prometheus nagios" -- "$cur"); return 0 ;;
    --perfdata) mapfile -t COMPREPLY < <(compgen -W "worst all none" -- "$cur"); return 0 ;;
    -w | --warning) mapfile -t COMPREPLY < <(compgen -W "30d 21d 14d 20%" -- "$cur"); return 0 ;;
    -c | --critical) mapfile -t COMPREPLY < <(compgen -W "7d 3d 1d 5%" -- "$cur"); return 0 ;;
    --pass-file | --output)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return 0 ;;
    --pass-env) mapfile -t COMPREPLY < <(compgen -e -- "$cur"); return 0 ;;
  esac
  case $cur in
    --sort=*) mapfile -t COMPREPLY < <(compgen -P --sort= -W "file expiry" -- "${cur#--sort=}") ;;
    --color=*) mapfile -t COMPREPLY < <(compgen -P --color= -W "auto always never" -- "${cur#--color=}") ;;
    --format=*)
      mapfile -t COMPREPLY < <(compgen -P --format= -W "text json prometheus nagios" -- "${cur#--format=}") ;;
    --perfdata=*) mapfile -t COMPREPLY < <(compgen -P --perfdata= -W "worst all none" -- "${cur#--perfdata=}") ;;
    -*)
      mapfile -t COMPREPLY < <(compgen -W "--days --format --json --output --sort --quiet --color --pass-file --pass-env
        --warning --critical --perfdata --help --version --" -- "$cur") ;;
    *)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
  return 0
}
complete -F _zarncertreport zarncertreport
