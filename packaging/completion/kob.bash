# bash completion for kob: its subcommands, each one's options, and .kob archives (or folders)
# where a command reads or writes one. Installed as bash-completion's completions/kob.

_kob() {
    local cur prev words cword
    _init_completion || return

    local commands="pack list extract verify diff update"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        # shellcheck disable=SC2207  # words, not file names
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local reading="--method --max-entry-size --utf8-names --help"
    local options
    case $command in
    pack) options="--output --prefix --like --method --format --exclude --record-method --utf8-names --jobs --help" ;;
    list) options="$reading --json --hash" ;;
    extract) options="$reading --directory --force --to-stdout -O" ;;
    verify) options="$reading --against --prefix --exclude" ;;
    diff) options="--method --utf8-names --stored --json --help" ;;
    update) options="$reading --add --replace --remove --from --exclude --output" ;;
    *) return ;;
    esac

    # The value of an option that takes one.
    case $prev in
    -o | --output | --like)
        _filedir kob
        return
        ;;
    --format)
        # shellcheck disable=SC2207
        COMPREPLY=($(compgen -W "1 2 3" -- "$cur"))
        return
        ;;
    -C | --directory | --against | --from)
        _filedir -d
        return
        ;;
    --method | --prefix | --exclude | --max-entry-size | -j | --jobs | --remove)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        # shellcheck disable=SC2207
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command == pack ]]; then
        _filedir -d
    else
        _filedir kob
    fi
}
complete -F _kob kob
