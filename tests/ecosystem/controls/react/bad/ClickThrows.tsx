export default function ClickThrows() {
  return <button type="button" onClick={() => Promise.reject(new Error("lost"))}>Go</button>;
}
