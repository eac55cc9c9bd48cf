# bash completion for zarncertreport: its options, the values of --days and
# --crl-days (in numeric order, not bash's sorted order), --format, --sort, --color, --perfdata, --timeout and the thresholds, files
# for --pass-file, --output and --targets, variable names for --pass-env,
# nothing for the options whose value is a pattern, a name or a number, and
# files and directories for the operands, or an endpoint's scheme when no
# file starts with what was typed. It needs none of the bash-completion
# package's helpers.

# The schemes of endpoint operands.
_zarncertreport_schemes="https tls smtps imaps pop3s ldaps ftps smtp submission
  imap pop3 ftp ldap postgres postgresql mysql xmpp xmpp-server sieve"

# _zarncertreport_values fills COMPREPLY with the values of option $1 that
# start with $2, and returns 1 when $1 takes no value.
_zarncertreport_values() {
  local words
  case $1 in
    # Spans read in numeric order: bash would list 0 14 30 60 7 90.
    --days | --crl-days)
      compopt -o nosort 2>/dev/null
      if [[ $1 == --days ]]; then words="0 7 14 30 60 90"; else words="0 1 3 7"; fi ;;
    --format) words="text json prometheus nagios" ;;
    --sort) words="file expiry" ;;
    --color) words="auto always never" ;;
    --perfdata) words="worst all none" ;;
    --purpose) words="server client" ;;
    --security-level) words="0 1 2 3 4 5" ;;
    -w | --warning) words="30d 21d 14d 20%" ;;
    -c | --critical) words="7d 3d 1d 5%" ;;
    --timeout) words="10s 2s 500ms" ;;
    --pass-file | --output | --targets | --ca)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$2")
      return 0 ;;
    --pass-env) mapfile -t COMPREPLY < <(compgen -e -- "$2"); return 0 ;;
    # A pattern, a name, an address or a number: nothing to offer, and no
    # file names.
    --exclude | --max-iterations | --servername | --resolve | --jobs | \
      --per-address | --ehlo | --name) return 0 ;;
    *) return 1 ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$2")
}

_zarncertreport() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" before="" i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()
  # After --, every word is a path.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
    fi
  done
  # "=" is in COMP_WORDBREAKS, so bash hands "--format=t" over as the words
  # "--format" "=" "t" (or "--format" "=" before a value is typed) and puts
  # the reply in place of the value alone. Where "=" does not break words,
  # the reply is the whole word and keeps its "--format=".
  if [[ $cur == = && $prev == --* ]]; then
    _zarncertreport_values "$prev" ""
    return 0
  fi
  if [[ $prev == = && $before == --* ]]; then
    _zarncertreport_values "$before" "$cur"
    return 0
  fi
  if [[ $cur == --*=* ]]; then
    _zarncertreport_values "${cur%%=*}" "${cur#*=}" &&
      COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
    return 0
  fi
  _zarncertreport_values "$prev" "$cur" && return 0
  case $cur in
    -*)
      mapfile -t COMPREPLY < <(compgen -W "--days --crl-days --format --json --output --sort --quiet --color
        --pass-file --pass-env -w --warning -c --critical --perfdata --exclude --unique
        --max-iterations --targets --servername --resolve --one-address --one-key-type
        --timeout --jobs --per-address --ehlo --fetch-issuers --chain --name --purpose
        --security-level --ca -h --help --version --" -- "$cur") ;;
    *)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      # Files come first: a scheme is offered only for letters that start
      # no file's name, and then left open for the host.
      if ((${#COMPREPLY[@]} == 0)) && [[ $cur =~ ^[A-Za-z][A-Za-z0-9-]*$ ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_zarncertreport_schemes" -- "$cur")
        if ((${#COMPREPLY[@]} > 0)); then
          COMPREPLY=("${COMPREPLY[@]/%/://}")
          compopt +o filenames -o nospace 2>/dev/null
        fi
      fi ;;
  esac
  return 0
}
complete -F _zarncertreport zarncertreport
