"""The Python examples of README.md: examples/solve.py and the `>>>` lines,
run against the module built and compared with the text."""
import os
import sys
from pathlib import Path

import karven

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import readme_examples  # noqa: E402


def test_python_examples_of_the_readme_print_what_it_shows():
    # the build folder of the module: the folder above the module's own
    build = Path(karven.__file__).resolve().parent.parent
    assert readme_examples.main(["--build", str(build), "--python-build", str(build), "--python-only"]) == 0
