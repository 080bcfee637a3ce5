"""Writes realistic vell pages of a given number of lines, the same bytes on
every run and machine, for the benchmarks.

Usage: python3 bench/gen.py OUTDIR [LINES...]   (default 60 100 1000 10000 100000)
writes OUTDIR/page-<LINES>.vell and OUTDIR/page-<LINES>.md, a CommonMark text
of the same byte size for the cmark reference.

A page is one header of directives (a type, states, two resources with
mutations, effects and two `def`s) followed by numbered copies of one body
block that uses every tag of the vocabulary, bindings, actions, repeaters and
the `def`s. The mistakes in it are warnings only (a misspelt modifier, an
attribute a tag does not take, an odd indentation step, a page key that
does not exist): an Error would stop `compile` from emitting anything, and
the benchmark would then time the analysis twice instead of the backend.
"""

import random
import sys
from pathlib import Path

HEADER = """\
// Generated benchmark page: a shop back office.
page Backoffice title="Back office" description="Orders, stock and the team" lang=en colour=blue

type Order {id, title, customer, total:number, done:bool}
type Member {id, name, role, active:bool}

data orders:Order[] GET /api/orders
  add POST /api/orders {title, customer} optimistic:prepend
  save PATCH /api/orders/{id} {done} optimistic
  drop DELETE /api/orders/{id} optimistic
data team:Member[] GET /api/team
  invite POST /api/team {name, role}
  remove DELETE /api/team/{id} optimistic

state draft=""
state customer=""
state filter=all|open|done
state view=grid|list|board
state showHelp=false
state count=0
store theme=light|dark

on mount >orders.list
on {filter} >orders.list

def price-row name, price
  row between
    text {name}
    badge {price} quiet
def panel heading
  card {heading}
    slot

h1 Back office
"""

# One block of the body; {i} numbers its anchors and texts so that ids stay
# unique across copies. Every tag appears at least once.
BLOCK = """\
section #orders{i} "Orders {i}"
  nav "Shop {i}"
    link Home /
    link Top #orders{i}
    btn Help ghost sm >showHelp=true
  hero
    h2 Orders of week {i}
    p {{orders.open.count}} open and {{orders.done.count}} done; total {{orders.total.sum}}.
    row center gap=4
      btn "New order" primary lg >count=count + 1
      link "Read the guide" /guide
  toolbar
    input draft placeholder="Order title…" | Title
    input customer kind=text required | Customer
    select filter placeholder="Show" | Show
      option all
      option open
      option done
    tabs view
    tabs theme
    toggle {{showHelp}} | Show help
  form >orders.add{{title: draft, customer: customer}}; draft=""
    input draft placeholder="What was ordered?" | Order
    btn Add primary type=submit
  grid cols=3 gap=6
    stat Open {{orders.open.count}} delta=+3
    stat Done {{orders.done.count}}
    card Revenue
      metric {{orders.total.sum}}
      note Across every open order.
  list orders where={{filter}} sort=title
    check {{done}} >orders.save
    text {{title}}
    text {{customer}} strike={{done}}
    badge {{total}} primary
    btn Delete danger xs >orders.drop
    empty No orders yet.
  table team of=20
    text {{name}}
    text {{role}}
    btn Remove danger sm >team.remove
  pagination
    btn Previous outline >count=count - 1
    text Page {{count}}
    btn Next outline >count=count + 1
  price-row Basic 5
  price-row Pro 12
  panel "Notes {i}"
    p Panel body with {{draft.trim}} in it.
  col tight
    h Summary
    h2 Details {i}
    head {{orders.count}} orders
    text Plain text, loose.
    avatar Jane Doe
    img src=/img/chart{i}.png alt="Weekly chart"
    skeleton
    divider
    progress Stock value={{count}} max=100
    stepper
      step Ordered done
      step Packed current
      step Shipped
    breadcrumb
      link Home /
      text Orders
    menu
      btn Export >orders.list
      divider
      link Settings /settings
  sidebar
    alert "Heads up"
      p Two orders need a reply.
    faq open=1
      Can I cancel an order? | Yes, until it ships.
      Do you ship abroad? | To most countries.
    tier Pro "$12" "For growing shops" featured cta="Upgrade"
      Unlimited orders
      Priority support
  row wrap
    btn Save primry >orders.list
    link Docs /docs colour=red
  col
      p An odd indentation step.
    p Back to the first.
  modal "Order help {i}" if={{showHelp}}
    p Orders move from open to done when shipped.
    btn Close >showHelp=false
  drawer Filters if={{showHelp}}
    p Filter by {{filter}}.
  toast Saved if={{showHelp}}
    p Your changes are saved.
section #team{i} "Team {i}"
  footer "© 2026 Shop {i}"
"""

FILLER = "p Filler line {i}, with {{count}} as a binding."


def page(lines):
    """A page of exactly `lines` lines (each ends with a line break)."""
    out = HEADER.splitlines()
    block = BLOCK.splitlines()
    i = 0
    while len(out) + len(block) <= lines:
        out += BLOCK.format(i=i).splitlines()
        i += 1
    # The rest: as much of the next block as fits without cutting a subtree
    # (a cut falls before a line at the section's child level), then filler.
    rest = BLOCK.format(i=i).splitlines()
    room = lines - len(out)
    cut = max((k for k in range(1, min(room, len(rest)) + 1)
               if k == len(rest) or not rest[k].startswith("    ")), default=0)
    out += rest[:cut]
    while len(out) < lines:
        out.append(FILLER.format(i=len(out)))
    return "\n".join(out[:lines]) + "\n"


def markdown(size):
    """CommonMark of about `size` bytes: headings, prose with inline markup,
    lists, a code block and links, in the proportions of a README."""
    rng = random.Random(size)
    words = ("order customer stock team ship open done total page line table binding "
             "action state resource weekly report invoice refund parcel").split()
    parts = []
    n = 0
    length = 0
    while length < size:
        n += 1
        chunk = [f"## Section {n}", ""]
        sentence = " ".join(rng.choice(words) for _ in range(14))
        chunk.append(f"The *{words[n % len(words)]}* of week {n} is **{sentence}**, see "
                     f"[the guide](https://example.com/guide/{n}) and `code {n}`.")
        chunk.append("")
        chunk += [f"- item {n}.{k}: {' '.join(rng.choice(words) for _ in range(6))}" for k in range(4)]
        chunk += ["", "```", f"orders = fetch({n})", "```", "", f"> A quote from section {n}.", ""]
        text = "\n".join(chunk) + "\n"
        parts.append(text)
        length += len(text.encode())
    return "".join(parts).encode()[:size].decode("utf-8", "ignore")


def main():
    out = Path(sys.argv[1])
    sizes = [int(a) for a in sys.argv[2:]] or [60, 100, 1000, 10000, 100000]
    out.mkdir(parents=True, exist_ok=True)
    for lines in sizes:
        text = page(lines)
        (out / f"page-{lines}.vell").write_text(text, encoding="utf-8")
        (out / f"page-{lines}.md").write_text(markdown(len(text.encode())), encoding="utf-8")


if __name__ == "__main__":
    main()
