export default function ReadOnlyField() {
  return <input value="fixed" />;
}
