customElements.define("x-rejects", class extends HTMLElement {
  connectedCallback() {
    this.textContent = "x";
    Promise.reject(new Error("load failed"));
  }
});
