customElements.define("x-blank", class extends HTMLElement {});
