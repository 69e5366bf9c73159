# bash completion for netcourier: subcommands, each one's options, and files or folders
# where an option takes one.

_netcourier() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local request_options="-p --port --no-redirect --location-trusted -u --user -e --referer -d --data -b --cookie
    -A --user-agent --no-cache --compressed --http2 --http1.1
    --http2-prior-knowledge --save-dir --force --connect-timeout --request-timeout
    -m --max-time -4 --ipv4 -6 --ipv6 --no-keepalive -i --include -s --silent --events -v --verbose -f --fail
    -x --proxy -U --proxy-user --proxy-domain --proxy-ntlm --noproxy
    --cacert -k --insecure --ssl2 -h --help"

  case $prev in
    -o | --output | --cacert | -T | --upload-file | -D | --dump-header)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --save-dir | --output-dir)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    -p | --port | -u | --user | -e | --referer | -d | --data | -b | --cookie | -A | --user-agent | \
    --connect-timeout | --request-timeout | -m | --max-time | -x | --proxy | -U | --proxy-user | \
    --proxy-domain | --noproxy | -X | --request | -H | --header | --data-binary | --data-raw | --json | \
    -w | --write-out | --data-urlencode | --max-redirs | --parallel-max)
      return ;;  # a value of the user's own
  esac

  local subcommand="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      get | fetch | escape | demo) subcommand=$word; break ;;
    esac
  done

  local words
  case $subcommand in
    "") words="get fetch escape demo -h --help --version" ;;
    get) words="$request_options -o --output -O --remote-name --output-dir -X --request -H --header --data-binary --data-raw --json
      -T --upload-file -I --head -D --dump-header -w --write-out -L --location --data-urlencode --max-redirs
      -Z --parallel --parallel-max" ;;
    fetch) words=$request_options ;;
    escape) words="--unix -h --help" ;;
    demo) words="-h --help" ;;
  esac
  # Options are offered once a dash is typed; addresses and texts are the user's own.
  if [[ -z $subcommand || $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  fi
}
complete -F _netcourier netcourier
