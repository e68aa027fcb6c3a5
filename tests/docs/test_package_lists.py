#!/usr/bin/env python3
"""The README's package lists name what the build and the tests need.

The Debian list of the README ("sudo apt-get install ...") holds exactly the
packages of tools/packages.txt, the build root's own list, but for the few
that only a bare root needs (ROOT_ONLY). tools/packages-fedora.txt gives a
Fedora package for each of them (tools/dev asks a Fedora machine for these),
and the README's Fedora list ("sudo dnf install ...") holds exactly those.
Every difference is named, on whichever side it lies.
"""

import argparse
import re
import sys

# In the build root but not in the README: a desktop has them already, or
# only a shell inside the root uses them.
ROOT_ONLY = {
    "build-essential",  # make and the rest of a Debian toolchain; g++ is listed
    "ca-certificates",  # every desktop has them
    "time",  # for timing a build by hand inside the root
    "procps",  # ps and kill inside the root
    "psmisc",  # killall and fuser inside the root
}


def listed(path):
    """The package lines of a list file, each split into its names."""
    lines = []
    with open(path, encoding="utf-8") as stream:
        for raw in stream:
            line = raw.split("#", 1)[0].split()
            if line:
                lines.append(line)
    return lines


def install_command(readme, tool):
    """The packages of the README's `sudo TOOL install ...` command, line
    continuations joined."""
    with open(readme, encoding="utf-8") as stream:
        text = stream.read()
    commands = re.findall(rf"sudo {re.escape(tool)} install((?:[^\n]*\\\n)*[^\n]*)", text)
    if len(commands) != 1:
        return None, f"the README has {len(commands)} '{tool} install' commands, not one"
    return commands[0].replace("\\\n", " ").split(), None


def differences(what, shown, wanted, source):
    """What one list lacks and has in excess of another, as sentences."""
    problems = []
    if len(shown) != len(set(shown)):
        twice = sorted({name for name in shown if shown.count(name) > 1})
        problems.append(f"{what}: names {', '.join(twice)} more than once")
    missing = sorted(set(wanted) - set(shown))
    extra = sorted(set(shown) - set(wanted))
    if missing:
        problems.append(f"{what}: lacks {', '.join(missing)}, which {source} has")
    if extra:
        problems.append(f"{what}: has {', '.join(extra)}, which {source} lacks")
    return problems


def check(readme, packages, fedora):
    problems = []
    debian = [line[0] for line in listed(packages)]
    stale = sorted(ROOT_ONLY - set(debian))
    if stale:
        problems.append(f"ROOT_ONLY of this test: {', '.join(stale)} not in {packages}")
    desktop = [name for name in debian if name not in ROOT_ONLY]

    apt, problem = install_command(readme, "apt-get")
    if problem:
        problems.append(problem)
    else:
        problems += differences("the README's Debian list", apt, desktop, packages)

    fedora_lines = listed(fedora)
    covered = [name for line in fedora_lines for name in (line[1:] or line[:1])]
    problems += differences(f"the Debian names in {fedora}", covered, desktop, packages)

    dnf, problem = install_command(readme, "dnf")
    if problem:
        problems.append(problem)
    else:
        problems += differences("the README's Fedora list", dnf, [line[0] for line in fedora_lines], fedora)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--packages", required=True)
    parser.add_argument("--fedora", required=True)
    args = parser.parse_args()
    problems = check(args.readme, args.packages, args.fedora)
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print("the package lists agree")


if __name__ == "__main__":
    main()
