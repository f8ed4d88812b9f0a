#!/usr/bin/env python3
"""Checks the man page of rozodo-cli against the program: every option its --help lists, for
the program and for each command, is described in the page, the page names the program's
version, and groff formats it without a warning. Prints what is wrong and exits 1, or exits 0.
"""
import re
import subprocess
import sys


def help_text(cli, *words):
    return subprocess.run([cli, *words, "--help"], capture_output=True, text=True, check=True).stdout


def options_in(text):
    # "  -q,--quiet   draw no ..." and "  --save TEXT:DIR  ...": the option words of each line.
    found = set()
    for line in text.splitlines():
        match = re.match(r"\s+(-[-\w,]+)", line)
        if match:
            found.update(o for o in match.group(1).split(",") if o.startswith("-"))
    return found


def main():
    cli, page = sys.argv[1], sys.argv[2]
    with open(page, encoding="utf-8") as f:
        source = f.read()
    problems = []
    commands = re.findall(r"^  (\w+)\s{2,}", help_text(cli).split("Subcommands:")[1], re.M)
    if not commands:
        problems.append("no commands found in the program's help")
    for words in [()] + [(c,) for c in commands]:
        for option in sorted(options_in(help_text(cli, *words))):
            if option.replace("-", "\\-") not in source:
                problems.append("%s: %s is not in the man page" % (" ".join(words) or "rozodo-cli", option))
        if words and ".B %s\n" % words[0] not in source and "rozodo-cli %s" % words[0] not in source:
            problems.append("command %s is not in the man page" % words[0])
    version = subprocess.run([cli, "--version"], capture_output=True, text=True, check=True).stdout.split()[1]
    if '"rozodo %s"' % version not in source:
        problems.append("the page does not name version %s" % version)
    groff = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    if groff.returncode != 0 or groff.stderr:
        problems.append("groff: " + groff.stderr.strip())
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
