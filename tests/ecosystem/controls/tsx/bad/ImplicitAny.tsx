// Strict mode: an untyped parameter is an error.
export default function ImplicitAny(props) {
  return <p>{props.text}</p>;
}
