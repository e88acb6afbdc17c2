import { applyTheme, savedTheme } from "./ui/frame/theme";
import { render } from "preact";
import { AppFrame } from "./ui/frame/AppFrame";
import "./styles/app.css";

// Before anything is drawn, so a light-theme user never sees a dark flash.
applyTheme(savedTheme());

const root = document.getElementById("root");
if (root) render(<AppFrame />, root);
