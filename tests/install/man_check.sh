#!/usr/bin/env bash
# The manual pages agree with --help: every subcommand that `kob --help` lists has its section
# in kob(1), every option that `kob COMMAND --help` (or `kobcreator --help`) shows is named
# there, and the bash and zsh completions offer every subcommand and option too.
# usage: man_check.sh SOURCE_DIR KOB [KOBCREATOR]
set -euo pipefail
source_dir=$1
kob=$2
kobcreator=${3:-}
man_dir=$source_dir/packaging/man
completion_dir=$source_dir/packaging/completion
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The options a --help text shows: its words that start with '-', from the option lines.
options_of() {
    grep -E '^\s+-' | grep -oE '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ,' | sort -u
}

# In the man page an option stands in bold: *--name* or within *-o, --output*.
in_page() {
    grep -qE "\*([^*]*[ ,])?$2([ ,][^*]*)?\*" "$1"
}

commands=$("$kob" --help | sed -n '/^Subcommands:/,$p' | grep -oE '^  [a-z][a-z-]*' | tr -d ' ')
[[ -n $commands ]] || fail "kob --help lists no subcommands"
for command in $commands; do
    grep -q "^## kob $command " "$man_dir/kob.1.scd" ||
        fail "kob(1) has no section for 'kob $command'"
    grep -qw -- "$command" "$completion_dir/kob.bash" ||
        fail "the bash completion does not offer 'kob $command'"
    grep -qw -- "$command" "$completion_dir/_kob" ||
        fail "the zsh completion does not offer 'kob $command'"
    for option in $("$kob" "$command" --help | options_of); do
        in_page "$man_dir/kob.1.scd" "$option" ||
            fail "kob(1) does not name '$option' of 'kob $command'"
        [[ $option == -h || $option == --help ]] && continue
        grep -q -- "$option\b" "$completion_dir/kob.bash" ||
            fail "the bash completion does not offer '$option' of 'kob $command'"
        grep -q -- "$option\b" "$completion_dir/_kob" ||
            fail "the zsh completion does not offer '$option' of 'kob $command'"
    done
done
if [[ -n $kobcreator ]]; then
    for option in $("$kobcreator" --help | options_of); do
        in_page "$man_dir/kobcreator.1.scd" "$option" ||
            fail "kobcreator(1) does not name '$option'"
    done
fi
((failures == 0)) || exit 1
echo "man pages and completions agree with --help"
