#!/usr/bin/env python3
"""Runs the examples of README.md and compares their output with the text.

An example is an indented block (four blanks) whose first line begins with
`$ `: every `$ ` line is a command, run by bash in a fresh folder of the
block's own (so that the files one command writes are there for the next),
and the lines up to the next command are its expected output, standard
output and standard error together. In the folder, `examples` is the
repository's folder of that name, `build/release` the folder of the built
programs and `build/python` the build of the Python module (when given).

Two kinds of figures differ from run to run and match any value of their
kind: a number with three or four decimals (seconds), and the number of a
`threads: ` line (the cores of the machine when -j is not given). In the
`>>>` examples, `...` matches any text (doctest's ELLIPSIS).

    readme_examples.py --build DIR [--python-build DIR] [--python-only] [README]

Without --python-build the blocks that use the Python module are skipped;
with --python-only only they run (and the `>>>` examples, by doctest).
The exit status is 1 when an example's output differs, with the difference.
"""
import argparse
import doctest
import os
import re
import shutil
import subprocess
import sys
import tempfile

SECONDS = re.compile(r"\d+\.\d{3,4}(?!\d)")
THREADS = re.compile(r"^(threads: )\d+$")


def blocks(text):
    """The example blocks: (line number, [(command, [expected lines])])."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        if lines[i].startswith("    $ ") and (i == 0 or not lines[i - 1].startswith("    ")):
            start = i
            steps = []
            while i < len(lines) and lines[i].startswith("    "):
                line = lines[i][4:]
                if line.startswith("$ "):
                    steps.append((line[2:], []))
                else:
                    steps[-1][1].append(line)
                i += 1
            found.append((start + 1, steps))
        else:
            i += 1
    return found


def uses_python(steps):
    return any("python" in command for command, _ in steps)


def normalise(line):
    return THREADS.sub(r"\g<1>N", SECONDS.sub("S.SSS", line.rstrip()))


def run_block(steps, source, build, python_build):
    """Runs one block; returns the list of differences (empty when equal)."""
    folder = tempfile.mkdtemp(prefix="readme-")
    try:
        os.symlink(os.path.join(source, "examples"), os.path.join(folder, "examples"))
        os.mkdir(os.path.join(folder, "build"))
        os.symlink(build, os.path.join(folder, "build", "release"))
        if python_build:
            os.symlink(python_build, os.path.join(folder, "build", "python"))
        faults = []
        for command, expected in steps:
            run = subprocess.run(["bash", "-c", "{ " + command + "\n} 2>&1"], cwd=folder, stdout=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, timeout=120)
            actual = run.stdout.decode("utf-8", "replace").split("\n")
            if actual and actual[-1] == "":
                actual.pop()
            if [normalise(x) for x in actual] != [normalise(x) for x in expected]:
                faults.append("$ " + command + "\n  expected:\n" + "".join("    " + x + "\n" for x in expected) +
                              "  printed:\n" + "".join("    " + x + "\n" for x in actual))
        return faults
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(arguments):
    parser = argparse.ArgumentParser(description="Runs the examples of README.md.")
    parser.add_argument("--build", required=True)
    parser.add_argument("--python-build")
    parser.add_argument("--python-only", action="store_true")
    parser.add_argument("readme", nargs="?")
    options = parser.parse_args(arguments)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    readme = options.readme or os.path.join(source, "README.md")
    with open(readme, encoding="utf-8") as handle:
        text = handle.read()
    build = os.path.abspath(options.build)
    python_build = os.path.abspath(options.python_build) if options.python_build else None
    failed = 0
    ran = 0
    for line, steps in blocks(text):
        if uses_python(steps) != options.python_only:
            continue
        if uses_python(steps) and not python_build:
            continue
        ran += 1
        for fault in run_block(steps, source, build, python_build):
            failed += 1
            print(f"README.md line {line}:\n{fault}")
    if options.python_only and python_build:
        # the `>>>` examples, in a folder of their own with the examples
        sys.path.insert(0, os.path.join(python_build, "python"))
        folder = tempfile.mkdtemp(prefix="readme-")
        here = os.getcwd()
        try:
            os.symlink(os.path.join(source, "examples"), os.path.join(folder, "examples"))
            os.chdir(folder)
            result = doctest.testfile(os.path.abspath(os.path.join(here, readme)), module_relative=False,
                                      optionflags=doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS)
        finally:
            os.chdir(here)
            shutil.rmtree(folder, ignore_errors=True)
        failed += result.failed
        ran += 1
    print(f"{ran} example blocks run, {failed} differ")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
