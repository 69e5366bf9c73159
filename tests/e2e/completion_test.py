#!/usr/bin/env python3
"""The bash completion of netcourier names every subcommand and every option that --help lists,
and, sourced into bash, offers each subcommand's options where they belong."""
import argparse
import sys

from cli_help import names_option, run, subcommands_and_options

# Completes the words given as arguments (the last one being typed) with the function the
# script registers for netcourier, and prints what it offers, one a line.
COMPLETE = r"""
source "$1"; shift
registration=$(complete -p netcourier) || exit 3
function=${registration##*-F }; function=${function%% *}
COMP_WORDS=(netcourier "$@"); COMP_CWORD=$#; COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
"$function" netcourier "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def offered(script, *words):
    result = run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "complete", script, *words])
    if result.returncode != 0:
        sys.exit(f"completing {' '.join(words)!r} failed ({result.returncode}): {result.stderr}")
    return set(result.stdout.split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--completion", required=True)
    args = parser.parse_args()
    with open(args.completion) as f:
        script = f.read()

    subcommands, wanted = subcommands_and_options(args.cli)
    missing = sorted(f"{name or 'netcourier'} {option}" for name, option in wanted
                     if not names_option(script, option))
    if missing:
        sys.exit("options of --help the completion does not name: " + ", ".join(missing))

    failures = []
    at_top = offered(args.completion, "")
    failures += [f"netcourier <TAB> lacks {name}" for name in subcommands if name not in at_top]
    for name in [None, *subcommands]:
        words = [name, "-"] if name else ["-"]
        got = offered(args.completion, *words)
        expected = {option for owner, option in wanted if owner == name}
        if not expected <= got:
            failures.append(f"{' '.join(['netcourier', *words])}<TAB> lacks {sorted(expected - got)}")

    # (words typed, what must be offered exactly)
    cases = [
        (["get", "--ca"], {"--cacert"}),
        (["fetch", "-s", "--proxy-"], {"--proxy-user", "--proxy-domain", "--proxy-ntlm"}),
        (["escape", "--u"], {"--unix"}),
        (["get", "--proxy", ""], set()),
        (["fe"], {"fetch"}),
    ]
    for words, expected in cases:
        got = offered(args.completion, *words)
        if got != expected:
            failures.append(f"netcourier {' '.join(words)}<TAB> offers {sorted(got)}, not {sorted(expected)}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"completion offers {len(subcommands)} subcommands and {len(wanted)} options")


if __name__ == "__main__":
    main()
