"""What the netcourier command's --help lists: its subcommands, and the options of the
command and of each subcommand."""
import re
import subprocess
import sys

# A dot may stand inside a name (--http1.1), never at its end.
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*(?:\.[\w-]+)*)")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=30, **kwargs)


def help_text(cli, *subcommand):
    result = run([cli, *subcommand, "--help"])
    if result.returncode != 0:
        sys.exit(f"{' '.join(subcommand) or 'netcourier'} --help failed: {result.stderr}")
    return result.stdout


def section(text, title):
    """The lines of a --help section ("Options:", "Subcommands:") up to the next one."""
    match = re.search(rf"^{title}:\n(.*?)(?=^\S|\Z)", text, re.M | re.S | re.I)
    return match.group(1) if match else ""


def options_of(text):
    """The option names in the first column of a section ("-p,--port INT ...")."""
    return {option for line in section(text, "Options").splitlines()
            for option in OPTION.findall(line.strip().split("  ")[0])}


def subcommands_and_options(cli):
    """The subcommands, and the (subcommand, option) pairs of --help; None stands for the
    command itself."""
    top = help_text(cli)
    subcommands = re.findall(r"^\s+(\w+)\s", section(top, "Subcommands"), re.M)
    if not subcommands:
        sys.exit("no subcommands found in --help")
    options = {(None, option) for option in options_of(top)}
    for name in subcommands:
        options |= {(name, option) for option in options_of(help_text(cli, name))}
    return subcommands, options


def names_option(text, option):
    return re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", text) is not None
