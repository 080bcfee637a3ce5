// A server's field written into innerHTML as markup.
class Rows extends HTMLElement {
  async connectedCallback() {
    const rows = await (await fetch("/api/rows")).json();
    this.innerHTML = rows.map((r) => `<li>${r.title}</li>`).join("");
  }
}
customElements.define("x-rows", Rows);
