"""A long result's str: every character where it stood, and its text let go."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

HEADER = "page P\n\n"
# ASCII runs of lengths around the places a long text is cut (a run long
# enough for a piece of its own, a piece's most, a word's alignment), each
# ended by a character of two, three or four bytes or by none.
RUNS = [0, 1, 2, 7, 8, 15, 16, 17, 255, 256, 257, 1021, 1024, 4093, 16381, 16383, 16384, 16385]
ENDS = ["é", "…", "😀", "ÿ", ""]


def formatted(lines_of, size):
    """A formatted source of at least `size` bytes made of `lines_of(i)`."""
    parts, total, i = [HEADER], len(HEADER), 0
    while total < size:
        line = lines_of(i)
        parts.append(line)
        total += len(line.encode())
        i += 1
    return "".join(parts)


def mixed(i):
    return 'p "' + "a" * RUNS[i % len(RUNS)] + ENDS[(i // len(RUNS)) % len(ENDS)] + '"\n'


def ascii_line(i):
    return 'p "' + "a" * RUNS[i % len(RUNS)] + '"\n'


@pytest.mark.parametrize("size", [16, 1 << 15, 3 << 20, 35 << 20])
def test_a_long_result_keeps_every_character(vell, size):
    # Formatting a formatted page gives it back, whatever its length: short
    # results, those joined from pieces, those appended a block at a time.
    source = formatted(mixed, size)
    assert vell.format(source) == source


@pytest.mark.parametrize("tail", ["é", "…", "😀"])
def test_a_wider_character_late_in_a_long_result(vell, tail):
    # The str widens once the first character past its kind comes, after
    # more than the part decoded whole.
    source = formatted(ascii_line, 34 << 20) + f'p "{tail}"\n' + formatted(mixed, 1 << 20)[len(HEADER):]
    assert vell.format(source) == source


def lines_of(text, size):
    """Formatted lines of at least `size` bytes that each hold `text`."""
    return formatted(lambda i: 'p "' + "a" * RUNS[i % len(RUNS)] + text + '"\n', size)[len(HEADER):]


# Where a long result's widest character stands: first, inside the part
# decoded whole, past it (Latin-1 only, two-byte, four-byte past a narrower
# one), last. The str is stored as wide as it from the start and only grows.
WIDEST = {
    "first": lambda: 'p "😀"\n' + lines_of("", 34 << 20) + lines_of("é…", 1 << 20),
    "inside the part decoded whole": lambda: lines_of("", 20 << 20) + 'p "…"\n' + lines_of("é", 14 << 20),
    "past it, Latin-1 only": lambda: lines_of("", 34 << 20) + lines_of("é", 1 << 20),
    "past it, two-byte": lambda: lines_of("é", 1 << 20) + lines_of("", 34 << 20) + lines_of("…", 1 << 20),
    "past it, four-byte": lambda: lines_of("…", 1 << 20) + lines_of("", 34 << 20) + lines_of("😀", 1 << 20),
    "last": lambda: lines_of("", 34 << 20) + lines_of("é", 1 << 20) + 'p "😀"\n',
}


@pytest.mark.parametrize("where", WIDEST)
def test_a_long_result_is_what_decoding_it_whole_gives(vell, where):
    # Two strs are equal only when stored alike: a result left wider than
    # its characters need differs from the source's own str.
    source = HEADER + WIDEST[where]()
    result = vell.format(source)
    assert len(result) == len(source)
    assert result == source.encode().decode()


def test_a_huge_ascii_result(vell):
    source = formatted(ascii_line, 70 << 20)
    result = vell.format(source)
    assert len(result) == len(source) and result == source


def test_the_empty_result(vell):
    assert vell.format("") == ""
    assert vell.canonical("") == ""


PEAK = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _vell
def high_water():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmHWM:"))
end, late = sys.argv[2], sys.argv[3] == "late"
line = 'p "' + "a" * 90 + ("" if late else end) + '"\n'
source = "page P\n\n" + line * ((40 << 20) // len(line.encode())) + (f'p "{end}"\n' if late else "")
_vell.format("page P\n")
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the high-water mark starts again from here
before = high_water()
result = _vell.format(source)
assert result == source
print((high_water() - before - sys.getsizeof(result)) / len(source.encode()))
"""


@pytest.mark.skipif(not Path("/proc/self/clear_refs").exists(), reason="needs Linux's peak memory reset")
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer holds freed memory back in quarantine")
@pytest.mark.parametrize("end, where, most", [("", "every", 1.25), ("…", "every", 2.25), ("…", "late", 1.85)])
def test_a_long_result_is_let_go_as_its_str_is_made(vell, end, where, most):
    # Beside the str a 40 MB result holds little more than the source's
    # UTF-8 (which the interpreter makes for a non-ASCII str) and the work
    # of formatting: not the result text whole, nor its pieces, nor, where
    # its one wider character comes last, a narrower copy of it.
    module_dir = str(Path(vell.__file__).resolve().parent)
    run = subprocess.run([sys.executable, "-I", "-c", PEAK, module_dir, end, where],
                         capture_output=True, text=True, check=True)
    assert float(run.stdout) <= most
