import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";
import {
  confirmAuthenticator,
  enrollAuthenticator,
  getAllowList,
  getDevices,
  getPosture,
  removeAllowList,
  saveAllowList,
  signOutDevice,
} from "../../client/security";
import type { AllowList, Device, SecurityPosture } from "../../client/security";
import type { Me } from "../../client/types/Me";
import { formatDateTime } from "../widgets/format";
import { useAction } from "../widgets/useAction";
import { useLoad } from "../widgets/useLoad";
import { allowListEntries, listsAddress } from "./allowListText";
import { ProtectionScoreRing } from "./ProtectionScoreRing";
import { SecretQrCode } from "./SecretQrCode";
import { ScrollTable } from "../widgets/ScrollTable";
import { CodeField } from "../widgets/CodeField";

const ICONS: Record<string, string> = { ok: "✓", warn: "!", info: "i" };

type Loaded = { devices?: Device[]; posture?: SecurityPosture; allow?: AllowList; error?: unknown };

// One after the other. A failure stops the sequence: what came before it is returned with the
// failure, for the caller to keep or report.
async function loadAll(): Promise<Loaded> {
  const out: Loaded = {};
  try {
    out.devices = await getDevices();
    out.posture = await getPosture();
    out.allow = await getAllowList();
  } catch (error) {
    out.error = error;
  }
  return out;
}

/** The account's protection: score and checklist, authenticator, IP allow-list, devices and recent events. */
export function SecurityCenter({ me, reload }: { me: Me; reload: () => void }) {
  const loaded = useLoad(loadAll, []);
  const data = loaded.data ?? {};
  const { devices, posture, allow } = data;
  const [text, setText] = useState("");
  const [enrolment, setEnrolment] = useState<{ secret: string; otpauth_url?: string } | null>(null);
  const [code, setCode] = useState("");
  const action = useAction();
  // The shown record, for the reload after an action to build on.
  const shown = useRef<Loaded>(data);
  shown.current = data;
  const show = (next: Loaded) => {
    shown.current = next;
    loaded.setData(next);
  };

  // The reload after a successful change. Whatever it got before a failure replaces the old
  // pieces, the rest stays on screen, and the failure is thrown as the change's own.
  const reloadAfter = async () => {
    const { error, ...fresh } = await loadAll();
    show({ ...shown.current, ...fresh, error: undefined });
    if (error !== undefined) throw error;
  };

  // Every allow-list loaded replaces what was typed, in the same commit that shows it, so nothing
  // typed after the new list appears is overwritten a moment later.
  useLayoutEffect(() => {
    if (allow) setText(allow.entries.join("\n"));
  }, [allow]);

  const enrol = () =>
    void action.run(async () => {
      setEnrolment(await enrollAuthenticator());
    });

  const turnOn = () =>
    void action.run(async () => {
      await confirmAuthenticator(code);
      setEnrolment(null);
      setCode("");
      reload();
      await reloadAfter();
      return "Two-factor authentication is on.";
    });

  const saveList = (event: Event) => {
    event.preventDefault();
    const entries = allowListEntries(text);
    void action.run(async () => {
      if (entries.length === 0) await removeAllowList();
      else await saveAllowList(entries);
      // The chip follows what was just saved, also while the reload runs or if it fails.
      show({ ...shown.current, allow: { entries, your_ip: shown.current.allow?.your_ip ?? null } });
      await reloadAfter();
      return entries.length === 0
        ? "Allow-list removed."
        : "Allow-list saved. Wallet, brokers and bot now only work from those addresses.";
    });
  };

  const signOut = (id: string) =>
    void action.run(async () => {
      await signOutDevice(id);
      await reloadAfter();
    });

  const yourIp = allow?.your_ip ?? null;
  const listOn = (allow?.entries.length ?? 0) > 0;
  const message = action.message ?? (data.error !== undefined ? { kind: "err", text: errorMessage(data.error) } : null);
  const qrAddress =
    enrolment &&
    (enrolment.otpauth_url ||
      `otpauth://totp/Selmora:${encodeURIComponent(me.email)}?secret=${enrolment.secret}&issuer=Selmora`);

  if (!loaded.data && loaded.loading) {
    return <div class="skel" role="status" aria-label="Loading the security center" />;
  }

  return (
    <div class="stack">
      {message && (
        <div class={`alert ${message.kind}`} role="alert">
          {message.text}
        </div>
      )}
      {posture && (
        <section class="card stack sm" aria-labelledby="posture-title">
          <div class="row posture-head">
            <ProtectionScoreRing score={posture.score} />
            <div>
              <h2 id="posture-title">Wallet protection</h2>
              <p class="muted">
                An honest checklist. Green items are on; amber ones are worth switching on.{" "}
                {posture.kill_switch && <b class="down">Kill switch is ON.</b>}
              </p>
            </div>
          </div>
          <div class="posture">
            {posture.items.map((item) => (
              <div key={item.id} class={`pitem ${item.status}`}>
                <span class="pic2" aria-hidden="true">
                  {ICONS[item.status] ?? "i"}
                </span>
                <div>
                  <b>{item.title}</b>
                  <div class="muted">{item.detail}</div>
                </div>
              </div>
            ))}
          </div>
          {posture.not_built.length > 0 && <p class="fine">Not built yet: {posture.not_built.join("; ")}.</p>}
        </section>
      )}

      <section class="card stack sm" aria-labelledby="mfa-title">
        <h2 id="mfa-title">Two-factor authentication</h2>
        {me.mfa_enabled ? (
          <div class="alert ok">
            Enabled. You will be asked for a code when you sign in and for high-impact actions.
          </div>
        ) : enrolment ? (
          <>
            <p>
              Add this key to an authenticator app (Google Authenticator, 1Password, Aegis...), then enter the 6-digit
              code.
            </p>
            <div class="row wrap enrol">
              {qrAddress && <SecretQrCode address={qrAddress} />}
              <code class="secret">{enrolment.secret}</code>
            </div>
            <div class="row wrap">
              <div class="code-input">
                <CodeField label="Code" value={code} onValue={setCode} />
              </div>
              <button type="button" class="btn primary" disabled={action.busy} onClick={turnOn}>
                Turn on
              </button>
            </div>
          </>
        ) : (
          <div>
            <button type="button" class="btn primary" disabled={action.busy} onClick={enrol}>
              Set up authenticator app
            </button>
          </div>
        )}
      </section>

      <form class="card stack sm" aria-labelledby="allow-title" onSubmit={saveList}>
        <h2 id="allow-title">
          IP allow-list <span class={`chip ${listOn ? "ok" : ""}`}>{listOn ? "on" : "off"}</span>
        </h2>
        <p class="muted">
          Optional. When on, the wallet, broker and bot screens only work from the addresses below, even with the right
          password. Your address right now: <b>{yourIp ?? "unknown"}</b>. One address or range (like 203.0.113.0/24) per
          line. Leave empty and save to turn it off.
        </p>
        <textarea
          class="input"
          rows={3}
          placeholder="203.0.113.7"
          aria-label="Allowed addresses"
          value={text}
          onInput={(e) => setText(e.currentTarget.value)}
        />
        <div class="row wrap">
          <button type="submit" class="btn primary" disabled={action.busy}>
            Save (asks for your password)
          </button>
          {yourIp && !listsAddress(text, yourIp) && (
            <button type="button" class="btn" onClick={() => setText((t) => (t === "" ? yourIp : `${t}\n${yourIp}`))}>
              Add my current address
            </button>
          )}
        </div>
      </form>

      {devices && (
        <section class="card stack sm" aria-labelledby="devices-title">
          <h2 id="devices-title">Signed-in devices</h2>
          <ScrollTable label="Devices list">
            <thead>
              <tr>
                <th scope="col">Device</th>
                <th scope="col">Last seen</th>
                <th scope="col">
                  <span class="sr-only">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {devices.map((device) => (
                <tr key={device.id}>
                  <td>
                    {device.label} {device.current && <span class="chip ok">this device</span>}
                  </td>
                  <td>{formatDateTime(device.last_seen)}</td>
                  <td>
                    {!device.current && (
                      <button
                        type="button"
                        class="btn sm"
                        disabled={action.busy}
                        aria-label={`Sign out ${device.label}`}
                        onClick={() => signOut(device.id)}
                      >
                        Sign out
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </ScrollTable>
          <p class="fine">Signing a device out ends its session immediately.</p>
        </section>
      )}

      {posture && posture.recent.length > 0 && (
        <section class="card stack sm" aria-labelledby="activity-title">
          <h3 id="activity-title">Recent security activity on your account</h3>
          {posture.recent.map((event, i) => (
            <p class="muted" key={i}>
              {formatDateTime(event.ts)} · {event.action.replace(/[._]/g, " ")} {event.ip ? `· ${event.ip}` : ""}
            </p>
          ))}
        </section>
      )}
    </div>
  );
}
