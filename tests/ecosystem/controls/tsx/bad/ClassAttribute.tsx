// `class` is no React prop: tsc must reject it.
export default function ClassAttribute() {
  return <div class="a">x</div>;
}
