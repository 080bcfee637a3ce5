"""The module object, its function table, signatures and the data functions."""

import inspect
import tomllib

import pytest

from conftest import ROOT

# Every function in the order the module adds them.
ORDER = ["version", "spec", "backends", "check", "compile", "format", "canonical", "fix", "repair",
         "capabilities", "stylesheet", "registry"]
AVAILABLE = [name for name in ORDER if name in ("version", "backends", "check", "format", "canonical", "fix", "repair", "capabilities", "registry")]

DOCS = {
    "check": ('(source, level="app")',
              "Parse and analyse. Returns a JSON array of diagnostics — every problem in one pass, never just the\n"
              "first, because a caller feeding this back to a model pays for each round."),
    "compile": ('(source, backend="react", level="app")',
                'Compile to a backend. Returns `{"files": [{"path", "contents"}], "diagnostics": [...]}`.'),
    "format": ("(source)", "Format. Idempotent, and preserves comments and blank lines."),
    "canonical": ("(source)",
                  "Canonical form: comments and blank lines stripped, directives hoisted and sorted. Two documents\n"
                  "that mean the same thing become byte-identical — which is why it is not a formatter."),
    "fix": ("(source, max_rounds=3)",
            "Apply every unambiguous suggestion, re-checking until nothing changes. No model call."),
    "repair": ("(source, max_rounds=3)",
               "The full mechanical repair pass: sanitise, format, then fix. Everything a repair loop can do\n"
               "without asking a model again."),
    "capabilities": ('(source, backend="html")',
                     "What a document will actually do — network, storage, script evaluation — and a matching CSP."),
    "registry": ("(tags=None)",
                 "The component vocabulary, or a prompt-sized slice of it.\n\n"
                 "The slice is the point: the assembled prompt stays under budget because a document needs a dozen\n"
                 "tags, not the whole registry."),
    "version": ("()",
                "The compiler version, which is also the version of the compiled module's source package and of "
                "the installable Python package."),
    "backends": ("()", "Every backend name the compiler can resolve, read from its own registry of backends."),
    "stylesheet": ("()",
                   "The active theme's stylesheet.\n\n"
                   "Fragments deliberately do not carry one — a site with fifty fragments wants a single copy in its\n"
                   "layout, not fifty beside the content. This is how you get that copy."),
    "spec": ("()", "The embedded language spec."),
}

BACKENDS = ["react", "json", "html", "html-cdn", "html-bare", "html-fragment", "svelte", "wc", "a2ui", "mcp-ui"]


def test_all_lists_the_functions_in_their_order(vell):
    present = [name for name in ORDER if hasattr(vell, name)]
    assert vell.__all__ == present
    assert set(AVAILABLE) <= set(present)


def test_module_has_empty_doc_and_nothing_but_functions(vell):
    assert vell.__name__ == "_vell"
    assert vell.__doc__ == ""
    public = sorted(name for name in dir(vell) if not name.startswith("__"))
    assert public == sorted(vell.__all__)


@pytest.mark.parametrize("name", AVAILABLE)
def test_function_is_a_builtin_bound_to_the_module(vell, name):
    function = getattr(vell, name)
    assert inspect.isbuiltin(function)
    assert function.__name__ == name
    assert function.__module__ == "_vell"
    assert function.__self__ is vell


@pytest.mark.parametrize("name", AVAILABLE)
def test_text_signature_and_doc(vell, name):
    signature, doc = DOCS[name]
    function = getattr(vell, name)
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc
    assert str(inspect.signature(function)) == signature.replace('"', "'")


def test_signatures_have_positional_or_keyword_parameters(vell):
    for name in AVAILABLE:
        for parameter in inspect.signature(getattr(vell, name)).parameters.values():
            assert parameter.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD


def test_version_is_the_package_version(vell):
    assert vell.version() == "0.1.0"
    with open(ROOT / "pyproject.toml", "rb") as f:
        assert tomllib.load(f)["project"]["version"] == vell.version()


def test_backends_is_a_new_list_each_call(vell):
    first = vell.backends()
    assert first == BACKENDS
    assert all(type(name) is str for name in first)
    first.append("x")
    second = vell.backends()
    assert second == BACKENDS
    assert second is not vell.backends()


@pytest.mark.parametrize("name", [n for n in ("version", "backends", "spec", "stylesheet") if n in AVAILABLE])
def test_data_functions_take_no_arguments(vell, name):
    function = getattr(vell, name)
    with pytest.raises(TypeError):
        function(1)
    with pytest.raises(TypeError):
        function(x=1)

