"""The third-party modules the tools need, and what to say when one is missing."""

import importlib.util

REQUIRED = {"numpy": "python3-numpy", "pandas": "python3-pandas", "matplotlib": "python3-matplotlib"}


def missing():
    return [name for name in REQUIRED if importlib.util.find_spec(name) is None]


def message(names):
    return (f"edaphon_tools needs {', '.join(names)}, not found for this Python. Install with "
            f"`pip install {' '.join(names)}` (or `pip install ./tools`, which brings them), "
            f"or on Debian: apt install {' '.join(REQUIRED[n] for n in names)}")
