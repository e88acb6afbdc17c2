import { exportCsv, hasDesktopChannel } from "../../client/desktop";
import type { CsvCell, ExportView } from "../../client/desktop";
import { MessageLine } from "./MessageLine";
import { useAction } from "./useAction";

export interface ExportCsvButtonProps {
  view: ExportView;
  /** The table's column names, as the view shows them. */
  columns: string[];
  /** The rows as shown, one cell per column; read when the button is pressed. */
  rows: () => CsvCell[][];
}

/**
 * "Export CSV": the program asks where to save and writes the file. Only the desktop program
 * can save files; in a plain browser the button is not drawn.
 */
export function ExportCsvButton({ view, columns, rows }: ExportCsvButtonProps) {
  const action = useAction();
  if (!hasDesktopChannel()) return null;
  const start = () =>
    action.run(async () => {
      const saved = await exportCsv(view, columns, rows());
      return saved === null ? undefined : `Saved ${saved}.`;
    });
  return (
    <span class="row sm">
      <MessageLine message={action.message} />
      <button type="button" class="btn ghost sm" disabled={action.busy} onClick={start}>
        {action.busy ? "Exporting..." : "Export CSV"}
      </button>
    </span>
  );
}
