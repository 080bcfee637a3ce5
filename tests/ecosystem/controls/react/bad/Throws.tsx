export default function Throws(): never {
  throw new Error("render failed");
}
