"""Argument binding and conversion: the TypeError texts and the notes."""

import threading

import pytest

# The parameters of every function that takes arguments, in order, with
# whether each is required.
PARAMS = {
    "check": [("source", True), ("level", False)],
    "compile": [("source", True), ("backend", False), ("level", False)],
    "format": [("source", True)],
    "canonical": [("source", True)],
    "fix": [("source", True), ("max_rounds", False)],
    "repair": [("source", True), ("max_rounds", False)],
    "capabilities": [("source", True), ("backend", False)],
    "registry": [("tags", False)],
}
AVAILABLE = [name for name in PARAMS if name in ("check", "format", "canonical", "fix", "repair", "capabilities", "registry")]
WITH_SOURCE = [name for name in AVAILABLE if PARAMS[name][0][0] == "source"]


def raises(exc_type, function, *args, **kwargs):
    with pytest.raises(exc_type) as info:
        function(*args, **kwargs)
    return info.value


def notes(exc):
    return getattr(exc, "__notes__", [])


@pytest.mark.parametrize("name", AVAILABLE)
def test_too_many_positional_arguments(vell, name):
    params = PARAMS[name]
    required = sum(1 for _, r in params if r)
    n = len(params)
    for given in (n + 1, n + 2):
        exc = raises(TypeError, getattr(vell, name), *([None] * given))
        verb = "was" if given == 1 else "were"
        if required == n:
            assert str(exc) == f"{name}() takes {n} positional arguments but {given} {verb} given"
        else:
            assert str(exc) == f"{name}() takes from {required} to {n} positional arguments but {given} {verb} given"
        assert notes(exc) == []


@pytest.mark.parametrize("name", AVAILABLE)
def test_unexpected_keyword_comes_before_conversion(vell, name):
    exc = raises(TypeError, getattr(vell, name), None, bogus=1)
    assert str(exc) == f"{name}() got an unexpected keyword argument 'bogus'"
    exc = raises(TypeError, getattr(vell, name), **{"sourcé": 1})
    assert str(exc) == f"{name}() got an unexpected keyword argument 'sourcé'"


@pytest.mark.parametrize("name", AVAILABLE)
def test_multiple_values(vell, name):
    first = PARAMS[name][0][0]
    exc = raises(TypeError, getattr(vell, name), None, **{first: None})
    assert str(exc) == f"{name}() got multiple values for argument '{first}'"


@pytest.mark.parametrize("name", WITH_SOURCE)
def test_missing_source(vell, name):
    function = getattr(vell, name)
    assert str(raises(TypeError, function)) == f"{name}() missing 1 required positional argument: 'source'"
    others = {p: None for p, _ in PARAMS[name][1:]}
    assert str(raises(TypeError, function, **others)) == f"{name}() missing 1 required positional argument: 'source'"


@pytest.mark.parametrize("name", WITH_SOURCE)
@pytest.mark.parametrize("value, text", [
    (None, "'None' is not an instance of 'str'"),
    (1, "'int' object is not an instance of 'str'"),
    (b"page X", "'bytes' object is not an instance of 'str'"),
    (["page X"], "'list' object is not an instance of 'str'"),
])
def test_source_must_be_str(vell, name, value, text):
    for call in (lambda: getattr(vell, name)(value), lambda: getattr(vell, name)(source=value)):
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == text
        assert notes(info.value) == ["while processing 'source'"]


@pytest.mark.parametrize("name", WITH_SOURCE)
def test_lone_surrogate_keeps_the_interpreters_error(vell, name):
    exc = raises(UnicodeEncodeError, getattr(vell, name), "page X\n\ud800")
    assert "surrogates not allowed" in str(exc)
    assert notes(exc) == ["while processing 'source'"]


def test_str_subclass_is_accepted(vell):
    class Text(str):
        pass

    assert vell.check(Text("page Home\n")) == vell.check("page Home\n")
    assert vell.check("page Home\n", level=Text("core")) == vell.check("page Home\n", "core")


def test_conversion_in_parameter_order_then_level_value(vell):
    exc = raises(TypeError, vell.check, None, level=5)
    assert notes(exc) == ["while processing 'source'"]
    exc = raises(TypeError, vell.check, "page X", level=5)
    assert str(exc) == "'int' object is not an instance of 'str'"
    assert notes(exc) == ["while processing 'level'"]
    exc = raises(UnicodeEncodeError, vell.check, "page X", "\udfff")
    assert notes(exc) == ["while processing 'level'"]
    # A bad value is looked at only after every conversion has passed.
    exc = raises(TypeError, vell.check, None, level="Core")
    assert notes(exc) == ["while processing 'source'"]


def test_keyword_and_positional_mix(vell):
    source = "page Home\n\tp x\n"
    expected = vell.check(source)
    assert vell.check(source, "app") == expected
    assert vell.check(source=source, level="app") == expected
    assert vell.check(level="app", source=source) == expected


def test_nul_bytes_are_passed_with_the_text(vell):
    # A text cut at its first NUL would have no diagnostic past it.
    result = vell.check("page X\x00\n\tp y\n")
    assert "VELL0001" in result


def test_calls_from_several_threads(vell):
    sources = [f"page P{i}\ncard\n" + "\t" * (i % 4) + "p x\n" for i in range(16)]
    expected = [vell.check(s) for s in sources]
    results = [None] * len(sources)

    def work(i):
        for _ in range(20):
            results[i] = vell.check(sources[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(sources))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected


def test_the_lock_is_released_during_the_work(vell):
    import sys
    import time

    # With a switch interval longer than the test, the worker only gives up
    # the lock where the module does: if the call held it, this thread could
    # not count while the call runs, whatever the machine's load.
    source = "page Big\n" + "card \"a\" {b} #c /d x=1 | e\n" * 20_000
    counter = [0]
    seen = []
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        for _ in range(5):
            done = threading.Event()

            def work():
                before = counter[0]
                vell.check(source)
                seen.append(counter[0] - before)
                done.set()

            thread = threading.Thread(target=work)
            thread.start()
            while not done.is_set():
                counter[0] += 1
                time.sleep(0)  # lets the worker take the lock back to return
            thread.join()
            if seen[-1] > 0:
                break
    finally:
        sys.setswitchinterval(interval)
    assert seen[-1] > 0
