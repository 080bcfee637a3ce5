"""Finds the `_vell` module under test.

With VELL_MODULE_DIR set (a build tree's `python/` folder), that module is
imported and no other; without it, the installed one.
"""

import os
import sys
from pathlib import Path

import pytest

_dir = os.environ.get("VELL_MODULE_DIR")
if _dir:
    sys.path.insert(0, str(Path(_dir).resolve()))

import _vell  # noqa: E402

if _dir and Path(_vell.__file__).resolve().parent != Path(_dir).resolve():
    raise RuntimeError(f"VELL_MODULE_DIR is {_dir}, but _vell was imported from {_vell.__file__}")

ROOT = Path(__file__).resolve().parents[2]


def pytest_report_header(config):
    return f"_vell: {_vell.__file__}"


@pytest.fixture(scope="session")
def vell():
    return _vell
