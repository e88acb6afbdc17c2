import { LogoMark } from "../widgets/LogoMark";

/** The brand block at the top of the account cards. */
export function AuthLogo() {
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
