// What the screen showing the item table keeps for it, and so keeps while the table is replaced
// by its loading state: the checked tokens, their bulk deletion, and the column layout.
import { useCallback, useMemo, useRef, useState } from 'react';
import { api } from '../api';
import type { ShowToast } from '../notices';
import type { InventoryItem } from '../types';
import { columnLayouter, measuredTableMetrics, type ColumnLayout } from './inventoryColumns';

// The checked rows' tokens, kept in the order they were checked, with the set that answers
// membership for the rows.
export function useCheckedTokens(filteredItems: InventoryItem[]) {
  const [checkedTokens, setCheckedTokens] = useState<string[]>([]);
  const checkedSet = useMemo(() => new Set(checkedTokens), [checkedTokens]);
  const toggleCheck = useCallback(
    (token: string) =>
      setCheckedTokens((list) => (list.includes(token) ? list.filter((t) => t !== token) : [...list, token])),
    [],
  );
  const toggleCheckAll = useCallback(
    () => setCheckedTokens((list) => (list.length === filteredItems.length ? [] : filteredItems.map((i) => i.qr_token))),
    [filteredItems],
  );
  // Only adds: tokens already checked keep their place in the order.
  const rangeCheck = useCallback(
    (from: number, to: number) => {
      const tokens = filteredItems.slice(Math.min(from, to), Math.max(from, to) + 1).map((i) => i.qr_token);
      setCheckedTokens((list) => {
        const have = new Set(list);
        const added = tokens.filter((t) => !have.has(t));
        return added.length ? [...list, ...added] : list;
      });
    },
    [filteredItems],
  );
  const clearChecked = useCallback(() => setCheckedTokens([]), []);
  return { checkedTokens, checkedSet, toggleCheck, toggleCheckAll, rangeCheck, clearChecked };
}

// Deletes the checked items one by one and reports how many went; one deletion is in flight at a
// time, over the tokens as they stood when the button was pressed.
export function useBulkDelete(
  checkedTokens: string[],
  clearChecked: () => void,
  onDeleted: (qrToken: string) => void,
  showToast: ShowToast,
) {
  const [deleting, setDeleting] = useState(false);
  const deleteChecked = async () => {
    const tokens = checkedTokens;
    if (tokens.length === 0) return;
    if (!window.confirm(`선택한 ${tokens.length}건을 삭제할까요?`)) return;
    setDeleting(true);
    let deleted = 0;
    let failed = 0;
    for (const token of tokens) {
      try {
        await api.deleteInventory(token);
        onDeleted(token);
        deleted += 1;
      } catch {
        failed += 1;
      }
    }
    clearChecked();
    setDeleting(false);
    if (failed === 0) showToast(`${deleted}건 삭제 완료`, 'success');
    else showToast(`${deleted}건 삭제, ${failed}건 실패`, 'error');
  };
  return { deleting, deleteChecked };
}

// The columns fit the whole list, so filtering never moves them; the metrics are read once, and
// each item's widths are remembered across list changes and reloads.
export function useColumnLayout(items: InventoryItem[]): ColumnLayout {
  const layouter = useRef<((items: readonly InventoryItem[]) => ColumnLayout) | null>(null);
  return useMemo(() => (layouter.current ??= columnLayouter(measuredTableMetrics()))(items), [items]);
}
