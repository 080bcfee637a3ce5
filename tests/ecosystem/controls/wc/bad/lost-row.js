// A row action that looks its row up where it is not.
class Rows extends HTMLElement {
  async connectedCallback() {
    this.addEventListener("click", (e) => {
      const row = e.target.closest("[data-g-row]");
      if (row) fetch(`/api/rows/${this.missing?.[row.dataset.gRow]?.id}`, { method: "DELETE" });
    });
    await (await fetch("/api/rows")).json();
    this.innerHTML = `<li data-g-row="0"><button data-g-act="0">x</button></li>`;
  }
}
customElements.define("x-rows", Rows);
