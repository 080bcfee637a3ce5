export default function NoKeys() {
  return <ul>{["a", "b"].map((row) => <li>{row}</li>)}</ul>;
}
