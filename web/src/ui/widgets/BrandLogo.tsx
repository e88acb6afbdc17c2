import { LogoMark } from "./LogoMark";

/** The brand block: the mark beside the product name, in the sidebar and on the account cards. */
export function BrandLogo() {
  return (
    <div class="logo">
      <LogoMark />
      <div>
        <b>Selmora</b>
        <small>Trading Bot</small>
      </div>
    </div>
  );
}
