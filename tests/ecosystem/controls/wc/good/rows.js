// Rows from the server, escaped, each with an action that finds its row.
const esc = (v) => String(v ?? "").replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
class Rows extends HTMLElement {
  #rows = [];
  async connectedCallback() {
    this.addEventListener("click", (e) => {
      const row = e.target.closest("[data-g-row]");
      if (row && e.target.closest("[data-g-act]")) fetch(`/api/rows/${this.#rows[Number(row.dataset.gRow)].id}`, { method: "DELETE" });
    });
    this.#rows = await (await fetch("/api/rows")).json();
    this.innerHTML = this.#rows.map((r, i) => `<li data-g-row="${i}">${esc(r.title)} <button data-g-act="0">x</button></li>`).join("");
  }
}
customElements.define("x-rows", Rows);
