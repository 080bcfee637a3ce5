import { useEffect, useState } from "react";

type Row = { id: string; name: string };

export default function Loader() {
  const [rows, setRows] = useState<Row[]>([]);
  const [n, setN] = useState(0);
  useEffect(() => {
    fetch("/api/rows").then((res) => res.json()).then(setRows);
  }, []);
  return (
    <div>
      <button type="button" onClick={() => setN(n + 1)}>{n}</button>
      <ul>{rows.map((row) => <li key={row.id}>{row.name}</li>)}</ul>
    </div>
  );
}
