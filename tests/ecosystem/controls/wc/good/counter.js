class Counter extends HTMLElement {
  #n = 0;
  connectedCallback() {
    this.attachShadow({ mode: "open" });
    this.render();
    this.shadowRoot.addEventListener("click", (e) => {
      if (e.target.closest("button")) { this.#n++; this.render(); this.dispatchEvent(new CustomEvent("change", { detail: this.#n })); }
    });
    fetch("/api/x").then((r) => r.json());
  }
  render() { this.shadowRoot.innerHTML = `<button type="button">${this.#n}</button>`; }
}
customElements.define("x-counter", Counter);
