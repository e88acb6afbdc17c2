import { render } from "preact";
import "./styles/app.css";

function Placeholder() {
  return (
    <main class="boot">
      <h1>Selmora Trading Bot</h1>
      <p>Starting…</p>
    </main>
  );
}

const root = document.getElementById("root");
if (root) render(<Placeholder />, root);
