#!/usr/bin/env bash
# The bash completion as bash uses it: what it offers after each command line of a table, in a
# folder with an archive, a text file and a subfolder. The zsh one is checked for its syntax
# (man_check.sh checks that both offer every subcommand and option).
# usage: completion_check.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
completion_dir=$source_dir/packaging/completion
framework=/usr/share/bash-completion/bash_completion
[[ -r $framework ]] || {
    echo "FAIL: $framework is missing (the bash-completion package, tools/install-deps.sh)" >&2
    exit 1
}
if command -v zsh >/dev/null; then
    zsh -n "$completion_dir/_kob" || {
        echo "FAIL: _kob is not valid zsh" >&2
        exit 1
    }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/levels"
touch "$work/game.kob" "$work/notes.txt"

# line|expected: the words offered (sorted, space-separated) after the command line.
cases=(
    'kob |--help --version diff extract list pack update verify'
    'kob pa|pack'
    'kob pack --f|--format'
    'kob pack --format |1 2 3'
    'kob pack |levels'
    'kob pack levels -o |game.kob levels'
    'kob list |game.kob levels'
    'kob extract game.kob --f|--force'
    'kob extract game.kob -C |levels'
    'kob verify game.kob --a|--against'
    'kob verify game.kob --prefix |'
    'kob diff game.kob |game.kob levels'
    'kob update game.kob --from |levels'
    'kob pack levels --like |game.kob levels'
)
failures=0
for case in "${cases[@]}"; do
    line=${case%%|*}
    expected=${case#*|}
    got=$(
        cd "$work" && bash --norc -c '
            source "$1" && source "$2"
            read -ra COMP_WORDS <<<"$3"
            [[ $3 == *" " ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE=$3 COMP_POINT=${#3}
            _kob kob "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}"' _ "$framework" "$completion_dir/kob.bash" "$line" |
            sed 's|/$||' | sort | grep -v '^$' | tr '\n' ' ' | sed 's/ $//'
    )
    if [[ $got != "$expected" ]]; then
        echo "FAIL: after '$line' bash offers '$got', not '$expected'" >&2
        failures=$((failures + 1))
    fi
done
((failures == 0)) || exit 1
echo "bash completion passed"
