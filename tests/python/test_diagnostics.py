"""`check` end to end: every diagnostic code with its exact texts and span, and stage order."""

import json

import pytest

E, W, N = "error", "warning", "note"


def span(source, text, nth=0):
    """Span of the nth occurrence of `text` in `source`, in bytes (column counts bytes of the line)."""
    data, needle = source.encode(), text.encode()
    at = -1
    for _ in range(nth + 1):
        at = data.index(needle, at + 1)
    line_start = data.rfind(b"\n", 0, at) + 1
    return {"start": at, "end": at + len(needle), "line": data.count(b"\n", 0, at) + 1,
            "column": at - line_start + 1}


def d(code, message, severity, where, help=None, suggestion=None):
    return {"code": code, "message": message, "help": help, "suggestion": suggestion,
            "severity": severity, **where}


def check(vell, source, level="app"):
    return json.loads(vell.check(source, level=level))


NO_PAGE = {"start": 0, "end": 0, "line": 1, "column": 1}
EXPR_HELP = ("the expression language covers paths, comparisons, arithmetic and the aggregates "
             "`count`, `sum`, `open`, `done`, `trim`, `lower`, `upper`")
INDENT_HELP = "this line is indented but has no parent element above it"
TAG_HELP = "lines start with a tag, e.g. `card`, `btn`, `p`"
REGISTRY_HELP = "see the component registry for the available tags"
UNUSED_HELP = "remove it, or bind it to a control — unused state costs tokens and reads as an oversight"
CORE = "`{}` is an app-level construct, and this document is being compiled at the core level"
CORE_HELP = "{}; `vell explain VELL0091` describes the two levels"
TRIGGER_HELP = "`on mount >tasks.list`, or `on {filter} >tasks.list`"
NO_ACTION_HELP = "add `>` and what should happen: `on mount >tasks.list`"
METHODS = "one of: GET, POST, PUT, PATCH, DELETE, HEAD"
TYPE_HELP = "declare it with `type Name {field, other:bool}`"
TYPE_STATE_HELP = ("state types are inferred from their initial value: `state n=0` is a number, "
                   "`state s=\"\"` a string, `state b=false` a boolean")
VERBATIM_HELP = ("nothing the compiler guarantees applies inside, and the browser runtime will not execute it: "
                 "a document may come from an untrusted agent")

# A resource that renders, so that only the line under test reports anything.
TASKS = "page Home\ntype Task {id, title}\ndata tasks:Task[] GET /api/tasks\n"
LISTED = "list tasks\n  text {title}\n"


def case(source, *expected, level="app", id=None):
    return pytest.param(source, level, expected, id=id)


def cases():
    s = "page Home\ncard\n\tp Hi\n"
    yield case(s, d("VELL0001", "tabs are not allowed for indentation", E, span(s, "\t"),
                    "VELL indentation is spaces only, 2 per level", "  "), id="0001")
    s = 'page Home\np "Hi\n'
    yield case(s, d("VELL0002", "unterminated string literal", E, span(s, '"Hi'), "add a closing `\"`"), id="0002")
    # A number, so that the group's text names nothing the name pass would look up.
    s = "page Home\ncard {1\n"
    yield case(s, d("VELL0003", "unterminated `{` group", E, span(s, "{1"), "add a closing `}`"), id="0003")
    # The brace begins no token, so the line has no tag either.
    s = "page Home\n}\n"
    yield case(s, d("VELL0004", "unexpected character `}`", E, span(s, "}")),
               d("VELL0020", "expected a tag name at the start of the line", E, span(s, "}"), TAG_HELP), id="0004")
    s = "page Home\ncard\n    p A\n  p B\n"
    yield case(s, d("VELL0010", "child is indented 2 spaces but its siblings use 4", W, span(s, "p B"),
                    "use a consistent 2-space step per nesting level"), id="0010")
    s = "page Home\n  btn Save\n"
    yield case(s, d("VELL0011", "unexpected indentation", E, span(s, "btn Save"), INDENT_HELP), id="0011-one")
    s = "  p a\n    p b\n  p c\npage Home\n"
    yield case(s, d("VELL0011", "unexpected indentation, and the 3 lines it contains", E, span(s, "p a"),
                    INDENT_HELP), id="0011-run")
    s = 'page Home\n"Hello"\n'
    yield case(s, d("VELL0020", "expected a tag name at the start of the line", E, span(s, '"Hello"'), TAG_HELP),
               id="0020")
    s = "page Home\nbtn Save disabled=\n"
    yield case(s, d("VELL0021", "expected a value after `disabled=`", E, span(s, "disabled"),
                    "e.g. `placeholder=\"Add a task…\"` or `disabled={!count}`"), id="0021-attr")
    s = "page Home\nstate draft=\np {draft}\n"
    yield case(s, d("VELL0021", "expected a value after `=`", E, span(s, "state draft="),
                    "e.g. `state count=0` or `state draft=\"\"`"), id="0021-state")
    s = TASKS + "  add /api/tasks\n" + LISTED
    yield case(s, d("VELL0021", "mutation `add` has no HTTP method", E, span(s, "add /api/tasks"),
                    "e.g. `add POST /api/tasks {title} optimistic:prepend`"), id="0021-mutation")
    s = "page Home\nbtn Save >save primary\n"
    yield case(s, d("VELL0022", "modifier `primary` appears after the action and was swallowed by it", E,
                    span(s, ">save primary"), "`>` consumes the rest of the line — put modifiers before it"),
               d("VELL0033", "action refers to `save`, which is not declared", E, span(s, "btn Save >save primary"),
                 "declare it with `state save=…`, or a `data save` resource"), id="0022")
    # An assignment whose value happens to be a modifier word swallowed nothing.
    yield case("page Home\nstate status=idle|loading\nbtn Load >status = loading\n", id="0022-none")
    s = "page Home\ncard {1 2}\n"
    yield case(s, d("VELL0023", "`1 2` is not an expression VELL can read", E, span(s, "card {1 2}"), EXPR_HELP),
               id="0023")
    # An effect's trigger is read like any binding; its names are looked up first.
    s = "page Home\non {a b} >x\n"
    yield case(s, d("VELL0033", "effect trigger refers to `a`, which is not declared", E, span(s, "on {a b} >x"),
                    "declare it with `state a=…`, or a `data a` resource"),
               d("VELL0033", "effect action refers to `x`, which is not declared", E, span(s, "on {a b} >x"),
                 "declare it with `state x=…`, or a `data x` resource"),
               d("VELL0023", "`a b` is not an expression VELL can read", E, span(s, "on {a b} >x"), EXPR_HELP),
               id="0023-effect")
    s = "page Home\nbtnn Save\n"
    yield case(s, d("VELL0030", "unknown tag `btnn`", E, span(s, "btnn"), "did you mean `btn`?", "btn"),
               id="0030-near")
    s = "page Home\nzqxjkv\n"
    yield case(s, d("VELL0030", "unknown tag `zqxjkv`", E, span(s, "zqxjkv"), REGISTRY_HELP), id="0030-far")
    s = "page Home\nbtn primry\n"
    yield case(s, d("VELL0031", "`primry` is not a known modifier", W, span(s, "primry"),
                    "did you mean `primary`?", "primary"), id="0031")
    s = "page Home\nbtn Save foo=1\n"
    yield case(s, d("VELL0032", "`btn` does not accept the attribute `foo`", W, span(s, "foo"),
                    "unknown attributes are dropped by the code generator"), id="0032")
    s = "page X titel=a\n"
    yield case(s, d("VELL0032", "`page` does not accept the attribute `titel`", W, span(s, "titel"),
                    "did you mean `title`?"), id="0032-page")
    s = "page X name=a\n"
    yield case(s, d("VELL0032", "`page` does not accept the attribute `name`", W, span(s, "name"),
                    "`page` accepts `title`, `description`, `lang` and `dir`"), id="0032-page-other")
    s = "page Home\nstate count=0\nstate count=1\np {count}\n"
    yield case(s, d("VELL0040", "state `count` is declared more than once", E, span(s, "state count=1")),
               id="0040")
    yield case("p Hi\n", d("VELL0041", "file has no `page` directive", W, NO_PAGE,
                           "start the file with `page <Name>` so the compiler can name the output"), id="0041")
    yield case("", d("VELL0041", "file has no `page` directive", W, NO_PAGE,
                     "start the file with `page <Name>` so the compiler can name the output"), id="0041-empty")
    s = "page X dir=RTL\n"
    yield case(s, d("VELL0081", "`dir` must be `ltr` or `rtl`, not `RTL`", E, span(s, "dir"),
                    "text direction has exactly two values"), id="0081-dir")
    s = "page Home\ntype Task {id, title}\ndata tasks:Task[] GETS /api/tasks\n" + LISTED
    yield case(s, d("VELL0083", "`GETS` is not an HTTP method", E, span(s, "GETS"), METHODS), id="0083")
    s = "page Home\nraw\n  <b>x</b>\n"
    yield case(s, d("VELL0090", "`raw` block: 1 line(s) emitted verbatim and not checked", N, span(s, "raw"),
                    VERBATIM_HELP), id="0090")
    s = "page Home\njs setup\n  let a = 1;\n    a++;\n"
    yield case(s, d("VELL0091", CORE.format("js"), E, span(s, "js setup"),
                    CORE_HELP.format("a `js` block is arbitrary code")),
               d("VELL0090", "`js` block: 2 line(s) emitted verbatim and not checked", N, span(s, "js setup"),
                 VERBATIM_HELP), level="core", id="0091-js")
    s = "page Home\nstate n=0\np {n}\n"
    yield case(s, d("VELL0091", CORE.format("state"), E, span(s, "state n=0"),
                    CORE_HELP.format("mutable state needs a runtime")), level="core", id="0091-state")
    yield case(s, id="0091-state-app")
    # The level refusal comes from the parser, the undeclared target from the later name pass.
    s = "page Home\np Hello >save\n"
    yield case(s, d("VELL0091", CORE.format("an action"), E, span(s, "p Hello >save"),
                    CORE_HELP.format("`>` runs code on an event")),
               d("VELL0033", "action refers to `save`, which is not declared", E, span(s, "p Hello >save"),
                 "declare it with `state save=…`, or a `data save` resource"), level="core", id="0091-action")
    s = "page Home\ndef btn\n  p Hi\n"
    yield case(s, d("VELL0093", "`btn` is already a component in the registry", E, span(s, "def btn"),
                    "choose another name; a `def` may add a tag but not redefine one"), id="0093-registry")
    s = "page Home\ndef row-a\n  p Hi\ndef row-a\n  p Ho\nrow-a\n"
    yield case(s, d("VELL0093", "`row-a` is defined more than once", E, span(s, "def row-a", 1)),
               id="0093-twice")
    s = "page Home\ndef empty-row\n"
    yield case(s, d("VELL0096", "`def empty-row` has no body, so every call to it would expand to nothing", E,
                    span(s, "def empty-row"), "indent the elements the component should produce"), id="0096")
    s = "page Home\non load >x\n"
    yield case(s, d("VELL0098", "`on load` is not a trigger", E, span(s, "on load >x"),
                    "the trigger is `mount`, or a binding like `on {filter}`"), id="0098-word")
    s = "page Home\non\n"
    yield case(s, d("VELL0098", "`on` needs a trigger", E, span(s, "on"), TRIGGER_HELP),
               d("VELL0098", "this effect has no action to run", E, span(s, "on"), NO_ACTION_HELP),
               id="0098-bare")

    # Analysis.
    s = "page Home\nstate count=0\np {cuont}\n"
    yield case(s, d("VELL0033", "binding refers to `cuont`, which is not declared", E, span(s, "p {cuont}"),
                    "did you mean `count`?", "p {count}"),
               d("VELL0074", "`count` is declared but never used", W, span(s, "state count=0"), UNUSED_HELP),
               id="0033-near")
    s = "page Home\nbtn Save >save\n"
    yield case(s, d("VELL0033", "action refers to `save`, which is not declared", E, span(s, "btn Save >save"),
                    "declare it with `state save=…`, or a `data save` resource"), id="0033-far")
    s = "page Home\nstate filter=all|open|done\non {filtr} >filter = all\n"
    yield case(s, d("VELL0033", "effect trigger refers to `filtr`, which is not declared", E,
                    span(s, "on {filtr} >filter = all"), "did you mean `filter`?", "on {filter} >filter = all"),
               id="0033-effect")
    s = "page Home\nbtn\n"
    yield case(s, d("VELL0050", "`btn` has no accessible name", E, span(s, "btn"),
                    "give the control a text label, or add `aria=\"…\"` describing what it does",
                    "btn aria=\"…\""), id="0050")
    s = "page Home\ninput\n"
    yield case(s, d("VELL0051", "`input` has no accessible name", E, span(s, "input"),
                    "give the field a text label, or add `aria=\"…\"` describing what it does",
                    "input aria=\"…\""), id="0051-error")
    s = 'page Home\ninput placeholder="Name"\n'
    yield case(s, d("VELL0051", "`input` is labelled only by its placeholder", W, span(s, 'input placeholder="Name"'),
                    "a placeholder disappears on input and is not an accessible name; add `aria=\"…\"`"),
               id="0051-warning")
    s = TASKS + "  add POST /api/tasks {title}\n" + LISTED + "btn Go >tasks.ad {title: \"x\"}\nbtn Zap >tasks.zap\n"
    yield case(s, d("VELL0061", "`tasks` has no mutation `ad`", E, span(s, "btn Go >tasks.ad {title: \"x\"}"),
                    "did you mean `add`?"),
               d("VELL0061", "`tasks` has no mutation `zap`", E, span(s, "btn Zap >tasks.zap"),
                 "declare it as an indented line under the `data` directive"), id="0061")
    # Without its row type the row's fields are unknown, so the name pass (earlier) misses `title`.
    s = "page Home\ntype Task {id, title}\ndata tasks:Tsk[] GET /api/tasks\n" + LISTED
    yield case(s, d("VELL0033", "binding refers to `title`, which is not declared", E, span(s, "text {title}"),
                    "declare it with `state title=…`, or a `data title` resource"),
               d("VELL0062", "`Tsk` is not a declared type", E, span(s, "data tasks:Tsk[] GET /api/tasks"),
                    "did you mean `Task`?"), id="0062")
    s = "page Home\ndata tasks:Zzz[] GET /api/tasks\nlist tasks\n  p Row\n"
    yield case(s, d("VELL0062", "`Zzz` is not a declared type", E, span(s, "data tasks:Zzz[] GET /api/tasks"),
                    TYPE_HELP), id="0062-no-types")
    s = TASKS + "  add POST /api/tasks {titel} optimistic\n" + LISTED
    yield case(s, d("VELL0063", "`titel` is not a field of `Task`", E,
                    span(s, "add POST /api/tasks {titel} optimistic"), "did you mean `title`?"), id="0063")
    s = TASKS + LISTED + "btn Clear >tasks = []\n"
    yield case(s, d("VELL0064", "`tasks` is a resource, not a state", E, span(s, "btn Clear >tasks = []"),
                    "change a resource through one of its mutations"), id="0064")
    s = "page Home\nstate count=0\nbtn Set >count = \"ten\"\n"
    yield case(s, d("VELL0065", "`count` holds a number", E, span(s, "btn Set >count = \"ten\"")), id="0065")
    s = "page Home\nstate view=list|board\nbtn Grid >view = grid\n"
    yield case(s, d("VELL0065", "`view` holds a member of its domain", E, span(s, "btn Grid >view = grid"),
                    "one of: list, board"), id="0065-domain")
    s = "page Home\nsection #about\n  p A\nsection #about\n  p B\n"
    yield case(s, d("VELL0070", "`#about` is used more than once", E, span(s, "section #about", 1),
                    "ids must be unique: a link can only scroll to one of them"), id="0070")
    s = "page Home\nsection #tops\n  p A\nbtn Up #top\n"
    yield case(s, d("VELL0071", "nothing on this page has the id `top`", E, span(s, "btn Up #top"),
                    "did you mean `#tops`?"), id="0071")
    s = TASKS + "list tasks\n"
    yield case(s, d("VELL0072", "`list` has no item template, so it renders nothing", W, span(s, "list tasks"),
                    "indent the children that should render once per row"), id="0072")
    s = "page Home\nh1 One\nh1 Two\n"
    yield case(s, d("VELL0073", "more than one `h1` on the page", W, span(s, "h1 Two"),
                    "one `h1` names the page; use `h2` or `h` for sections"), id="0073")
    s = "page Home\nstate open=false\np Hi\n"
    yield case(s, d("VELL0074", "`open` is declared but never used", W, span(s, "state open=false"), UNUSED_HELP),
               id="0074")
    # Read only as a later operand, or only inside a quoted attribute value, still counts as a use.
    yield case("page Home\nstate a=0\nstate b=0\np {a + b}\n", id="0074-second-operand")
    yield case('page Home\nstate name=""\nsection title="Hi {name}"\n  p Hi\n', id="0074-quoted-attribute")
    s = TASKS + "p Hi\n"
    yield case(s, d("VELL0075", "`tasks` is fetched but never rendered", W, span(s, "data tasks:Task[] GET /api/tasks"),
                    "render it with `list` or `table`, or remove the `data` directive"), id="0075")
    s = "page Home\nstate filter=all|open|done\np {filter == \"doing\"}\n"
    yield case(s, d("VELL0080", "`filter` can never equal `doing`: it is not in its domain", E,
                    span(s, "p {filter == \"doing\"}"),
                    "one of: all, open, done — a comparison outside the domain is dead code, not a type error"),
               id="0080-error")
    s = "page Home\ntype Row {n:number}\ndata rows:Row[] GET /api/rows\nstate q=\"\"\nlist rows where={q}\n  text {n}\n"
    yield case(s, d("VELL0080", "`where={q}` filters by a state with no domain", W, span(s, "list rows where={q}"),
                    "an enumerated state tells the compiler which filters exist; a string state searches the "
                    "row's text fields, but only if the row type declares some"), id="0080-warning")
    s = "page Home\nstate view=\"list\"\ntabs view\n"
    yield case(s, d("VELL0080", "`tabs` needs an enumerated state; `view` has no domain", E, span(s, "tabs view"),
                    "declare it as `state name=first|second|third`"), id="0080-tabs")
    s = "page Home\ntype Row {n:number}\nlist rows of=Rwo\n  p Row\n"
    yield case(s, d("VELL0062", "`of=Rwo` is not a declared type", E, span(s, "list rows of=Rwo"),
                    "did you mean `Row`?"), id="0062-of")
    s = "page Home\nstate b=false\ncard {b + 1}\n"
    yield case(s, d("VELL0065", "cannot add a boolean", E, span(s, "card {b + 1}"), TYPE_STATE_HELP),
               id="0065-type")
    s = "page Home\ngrid gap=4 gap=6\n  p A\n"
    yield case(s, d("VELL0082", "`gap` is set twice; the last value wins", W, span(s, "gap=6"),
                    "remove one of them so the intent is unambiguous"), id="0082")
    s = "page Home\ngrid gap=wide\n  p A\n"
    yield case(s, d("VELL0081", "`gap` takes a number", E, span(s, "gap=wide"), "for example `cols=3`"),
               id="0081-number")
    s = "page Home\ntype Task {id, title}\ndata tasks:Task[] GET //cdn/x\n" + LISTED
    yield case(s, d("VELL0084", "`//cdn/x` is protocol-relative, so it points at another origin", E,
                    span(s, "data tasks:Task[] GET //cdn/x"),
                    "write `/path` for a same-origin request, or `https://host/path` to be explicit about the origin"),
               id="0084")
    s = "page Home\ndef tag-a label\n  p {label}\ntag-a\n"
    yield case(s, d("VELL0094", "`tag-a` takes 1 argument, but 0 were given", E, span(s, "tag-a", 1),
                    "`def tag-a label`"), id="0094")
    s = "page Home\ndef loop-a\n  loop-a\n"
    yield case(s, d("VELL0095", "`loop-a` expands into itself: loop-a → loop-a", E, span(s, "def loop-a"),
                    "expansion happens at compile time, so there is no base case to stop at; a repeating "
                    "structure wants `list` over a resource"), id="0095")
    s = "page Home\ndef tag-a label\n  p Hi\ntag-a x\n"
    yield case(s, d("VELL0097", "`def tag-a` never uses its parameter `label`", W, span(s, "def tag-a label"),
                    "remove it, or reference it as `{param}` in the body"), id="0097-warning")
    s = "page Home\ndef tag-a\n  p Hi\ntag-a\n  p Child\n"
    yield case(s, d("VELL0097", "`tag-a` was given children, but its body has no `slot` to put them in", E,
                    span(s, "tag-a", 1), "add a `slot` where they belong in the `def` body"), id="0097-error")
    # The call site's `count` is not a parameter there, so the expanded action also names nothing declared.
    s = "page Home\ndef tag-a count\n  btn Go >count++\ntag-a x\n"
    yield case(s, d("VELL0097", "`def tag-a` uses the parameter `count` in an action, which expansion cannot "
                    "substitute", E, span(s, "btn Go >count++"),
                    "put the action at the call site, where the scope is unambiguous — `vell explain VELL0097`"),
               d("VELL0097", "`def tag-a` never uses its parameter `count`", W, span(s, "def tag-a count"),
                 "remove it, or reference it as `{param}` in the body"),
               d("VELL0033", "action refers to `count`, which is not declared", E, span(s, "btn Go >count++"),
                 "declare it with `state count=…`, or a `data count` resource"), id="0097-action")
    s = "page Home\ndef tag-a\n  slot\ntag-a\n"
    yield case(s, d("VELL0097", "`tag-a` has a `slot`, but this call supplies no children", W, span(s, "tag-a", 1),
                    "indent the content under the call, or remove the `slot` from the body"), id="0097-slot")
    s = "page Home\ndef pair-a a b\n  p {a} {b}\npair-a x\n"
    yield case(s, d("VELL0094", "`pair-a` takes 2 arguments, but 1 was given", E, span(s, "pair-a x"),
                    "`def pair-a a b`"), id="0094-plural")
    s = "page Home\nstepper\n"
    yield case(s, d("VELL0100", "`stepper` needs at least one `step` child", E, span(s, "stepper"),
                    "add an indented `step` line — without one this renders an empty container"), id="0100-require")
    s = "page Home\ntype Task {id, title}\ndata tasks:Task[] GET\n" + LISTED
    yield case(s, d("VELL0084", "this request has no path", E, span(s, "data tasks:Task[] GET"),
                    "add a path starting with `/`, for example `GET /api/rows`"), id="0084-empty")
    s = "page Home\nbtn Save changes\n"
    yield case(s, d("VELL0099", "`btn` reads 1 positional slot (label), and this line has 2 bare words", E,
                    span(s, "btn Save changes"),
                    "quote them so they stay one value — otherwise `Save changes` would be dropped from the output",
                    'btn "Save changes"'), id="0099")
    s = "page Home\nbadge New\n  p Hi\n"
    yield case(s, d("VELL0100", "`p` is not a valid child of `badge`", E, span(s, "p Hi"),
                    "`badge` takes no children"), id="0100")
    s = TASKS + "  save PATCH /api/tasks/{id} {title}\n" + LISTED + "btn Save >tasks.save {title: \"x\"}\n"
    yield case(s, d("VELL0101", "`tasks.save` needs a row: its path `/api/tasks/{id}` interpolates a field of the item",
                    E, span(s, "btn Save >tasks.save {title: \"x\"}"),
                    "move the control inside the `list` or `table` that renders the item, where the row is in scope"),
               id="0101")
    s = "page Home\nh1 primary Welcome\n"
    yield case(s, d("VELL0102", "`h1` is a text tag, so its line renders verbatim as `primary Welcome` — the "
                    "leading `primary` is text, not a modifier", W, span(s, "h1 primary Welcome"),
                    "a text tag takes its remainder as prose and that rule does not bend; for tone, wrap the line "
                    "in a container that accepts modifiers, such as `alert danger`"), id="0102")
    s = "page Home\ntype Task {id, title}\ndata task:Task GET /api/task\nlist task\n  text {title}\n"
    yield case(s, d("VELL0103", "`task` is a single `Task`, and a resource is a collection", E,
                    span(s, "data task:Task GET /api/task"),
                    "declare the list and take the first row in a `js` block if the endpoint really returns one "
                    "object — that keeps the fetch, the cache and the error state", "task:Task[]"), id="0103")
    s = "page Home\nlist rows\n  p Row\n"
    yield case(s, d("VELL0104", "`list` iterates `rows`, which is not a resource, so its row type is unknown", E,
                    span(s, "list rows"),
                    "add `of=Type` naming the declared type of one row — that is how a `js`-computed array "
                    "becomes iterable"), id="0104")


@pytest.mark.parametrize("source, level, expected", list(cases()))
def test_diagnostics_exact(vell, source, level, expected):
    assert check(vell, source, level) == list(expected)


def documents():
    # Lexer findings lead even when they stand below the parser's; then expansion, names, document, types.
    s = ("page Home\n"
         "def tag-a label\n"
         "  p Hi\n"
         "state count=0\n"
         "state s=\"\"\n"
         "zqxjkv\n"
         "p {cuont}\n"
         "btn Set >count = \"ten\"\n"
         "card {s - 1}\n"
         "tag-a x\n"
         "card {1\n")
    yield case(s,
               d("VELL0003", "unterminated `{` group", E, span(s, "{1"), "add a closing `}`"),
               d("VELL0030", "unknown tag `zqxjkv`", E, span(s, "zqxjkv"), REGISTRY_HELP),
               d("VELL0097", "`def tag-a` never uses its parameter `label`", W, span(s, "def tag-a label"),
                 "remove it, or reference it as `{param}` in the body"),
               d("VELL0033", "binding refers to `cuont`, which is not declared", E, span(s, "p {cuont}"),
                 "did you mean `count`?", "p {count}"),
               d("VELL0065", "`count` holds a number", E, span(s, "btn Set >count = \"ten\"")),
               d("VELL0065", "cannot do arithmetic on a string", E, span(s, "card {s - 1}"), TYPE_STATE_HELP),
               id="all-stages")
    # At the core level the app-only constructs are refused where they stand, and the rest still runs.
    s = "page Home\nstate n=0\nh1 One\nbtn Up >n++\nh1 Two\n"
    yield case(s,
               d("VELL0091", CORE.format("state"), E, span(s, "state n=0"),
                 CORE_HELP.format("mutable state needs a runtime")),
               d("VELL0091", CORE.format("an action"), E, span(s, "btn Up >n++"),
                 CORE_HELP.format("`>` runs code on an event")),
               d("VELL0073", "more than one `h1` on the page", W, span(s, "h1 Two"),
                 "one `h1` names the page; use `h2` or `h` for sections"),
               level="core", id="core-document")


@pytest.mark.parametrize("source, level, expected", list(documents()))
def test_whole_documents_in_stage_order(vell, source, level, expected):
    assert check(vell, source, level) == list(expected)


def nested(depth):
    return "(" * depth + "a" + ")" * depth


@pytest.mark.parametrize("depth, unreadable", [(64, False), (65, True)])
def test_nesting_depth_limit(vell, depth, unreadable):
    s = f"page Home\nstate a=0\ncard {{{nested(depth)}}}\n"
    expected = [d("VELL0023", f"`{nested(depth)}` is not an expression VELL can read", E,
                  span(s, "card {" + nested(depth) + "}"), EXPR_HELP)] if unreadable else []
    assert check(vell, s) == expected


def test_megabyte_of_ever_deeper_lines_returns(vell):
    lines, size, i = ["page Home"], 0, 0
    while size < 1 << 20:
        lines.append(" " * i + "card {" + nested(i) + "}")
        size += len(lines[-1]) + 1
        i += 1
    found = check(vell, "\n".join(lines) + "\n")
    assert isinstance(found, list)
    assert any(x["code"] == "VELL0023" for x in found)
