class Bad extends HTMLElement {
  connectedCallback() { this.innerHTML = "<button>b</button>"; this.addEventListener("click", () => { undefinedFn(); }); }
}
customElements.define("x-bad", Bad);
