"""`registry`: the vocabulary lines and the conversion of `tags`."""

import pytest

BTN = "btn (Control) — Button. First positional is the label; `>` gives the action.\n"


def lines(text):
    assert text == "" or text.endswith("\n")
    return text.splitlines(keepends=True)


def test_every_tag_in_byte_order(vell):
    text = vell.registry()
    assert vell.registry(None) == text
    assert vell.registry(tags=None) == text
    entries = lines(text)
    assert len(entries) == 49
    names = [line.split(" ", 1)[0] for line in entries]
    assert names == sorted(names, key=lambda n: n.encode())
    # App-level tags are described too.
    assert {"list", "table", "modal", "drawer", "toast"} <= set(names)
    assert BTN in entries
    for line in entries:
        name, rest = line.split(" ", 1)
        kind, doc = rest.split(" — ", 1)
        assert kind in ("(Container)", "(Text)", "(Control)", "(Field)", "(Repeater)")
        assert doc.strip()


@pytest.mark.parametrize("tags, expected", [
    ([], ""),
    ((), ""),
    (["nope", "Btn", "btn "], ""),
    (("btn", "btn", "nope"), BTN + BTN),
    (["btn"], BTN),
])
def test_slices(vell, tags, expected):
    assert vell.registry(tags) == expected
    assert vell.registry(tags=tags) == expected


def test_slice_keeps_list_order(vell):
    all_lines = {line.split(" ", 1)[0]: line for line in lines(vell.registry())}
    assert vell.registry(["toast", "btn", "card"]) == all_lines["toast"] + all_lines["btn"] + all_lines["card"]


def test_sequence_types_and_str_items(vell):
    class Name(str):
        pass

    class Seq:
        def __init__(self, items):
            self.items = items

        def __getitem__(self, i):
            return self.items[i]

        def __len__(self):
            raise RuntimeError("the length is only a hint")

    assert vell.registry([Name("btn")]) == BTN
    assert vell.registry(Seq(["btn"])) == BTN


def conversion_error(vell, exc_type, tags):
    with pytest.raises(exc_type) as info:
        vell.registry(tags)
    assert getattr(info.value, "__notes__", []) == ["while processing 'tags'"]
    return str(info.value)


class Str(str):
    pass


@pytest.mark.parametrize("tags, text", [
    ("btn", "Can't extract `str` to `Vec`"),
    ("", "Can't extract `str` to `Vec`"),
    (Str("btn"), "Can't extract `str` to `Vec`"),
    ([1], "'int' object is not an instance of 'str'"),
    (["btn", None], "'None' is not an instance of 'str'"),
    ([b"btn"], "'bytes' object is not an instance of 'str'"),
    (b"btn", "'int' object is not an instance of 'str'"),
    (1, "'int' object is not an instance of 'Sequence'"),
    ({"btn": 1}, "'dict' object is not an instance of 'Sequence'"),
    ({"btn"}, "'set' object is not an instance of 'Sequence'"),
    ((t for t in ["btn"]), "'generator' object is not an instance of 'Sequence'"),
])
def test_tags_type_errors(vell, tags, text):
    assert conversion_error(vell, TypeError, tags) == text


def test_item_errors_keep_their_type(vell):
    conversion_error(vell, UnicodeEncodeError, ["btn", "\ud800"])

    class Broken:
        def __getitem__(self, i):
            raise RuntimeError("broken sequence")

        def __len__(self):
            return 1

    assert conversion_error(vell, RuntimeError, Broken()) == "broken sequence"


def test_binding_errors(vell):
    with pytest.raises(TypeError) as info:
        vell.registry(None, None)
    assert str(info.value) == "registry() takes from 0 to 1 positional arguments but 2 were given"
    with pytest.raises(TypeError) as info:
        vell.registry(tag=["btn"])
    assert str(info.value) == "registry() got an unexpected keyword argument 'tag'"


def test_keyword_dict_emptied_while_converting(vell):
    # The argument may lose its last other reference while it is converted.
    kwargs = {}

    class Shy:
        def __len__(self):
            kwargs.clear()
            return 1

        def __getitem__(self, i):
            if i:
                raise IndexError
            return "btn"

    kwargs["tags"] = Shy()
    assert vell.registry(**kwargs) == BTN
