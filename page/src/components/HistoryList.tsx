// One item's history in the detail panel, newest first, as the native side returned it.
import {
  LOCATION_ARROW,
  formatDate,
  historyEventColor,
  historyEventLabel,
  historyStatusText,
  previousLocation,
} from '../rules';
import type { InventoryHistoryEntry } from '../types';

function LocationChange({
  entries,
  index,
  departmentName,
}: {
  entries: InventoryHistoryEntry[];
  index: number;
  departmentName: string;
}) {
  const entry = entries[index];
  const text = entry.location_text;
  const move = (from: string, to: string) => (
    <>
      <span className="history-loc-prev">{from}</span>
      <span className="history-loc-arrow"> → </span>
      <span className="history-loc-next">{to}</span>
    </>
  );
  if (entry.event_type === 'disposed') return <>{text}</>;
  const arrow = text.indexOf(LOCATION_ARROW);
  if (arrow >= 0) return move(text.slice(0, arrow), text.slice(arrow + LOCATION_ARROW.length));
  const previous = previousLocation(entries, index, departmentName);
  if (previous !== '' && previous !== text) return move(previous, text);
  return <>{text}</>;
}

export function HistoryList({
  entries,
  departmentName,
  isQr,
}: {
  entries: InventoryHistoryEntry[];
  departmentName: string;
  isQr: boolean;
}) {
  if (entries.length === 0) return <div className="empty-inline">이력이 없습니다.</div>;
  return (
    <div className="history-list">
      {entries.map((entry, index) => {
        const color = historyEventColor(entry.event_type);
        const delta = entry.quantity_delta;
        return (
          <div className="history-item" key={`${entry.id ?? 'new'}-${index}`}>
            <div className="history-dot" style={{ background: color }} />
            <div className="history-body">
              <div className="history-head">
                <span style={{ color }}>{historyEventLabel(entry.event_type)}</span>
                <span>{historyStatusText(entries, index, isQr)}</span>
                {delta > 0 && <strong className="positive-text">+{delta}</strong>}
                {delta < 0 && <strong className="warning-text">{delta}</strong>}
              </div>
              {entry.location_text !== '' && (
                <div className="history-sub">
                  <LocationChange entries={entries} index={index} departmentName={departmentName} />
                </div>
              )}
              {entry.note !== '' && <div className="history-note">{entry.note}</div>}
              <div className="history-time">{formatDate(entry.created_at)}</div>
            </div>
          </div>
        );
      })}
    </div>
  );
}
