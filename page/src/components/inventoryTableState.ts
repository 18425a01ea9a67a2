// What the screen showing the item table keeps for it, and so keeps while the table is replaced
// by its loading state: the checked tokens and the column layout. What is done with the checked
// items is the screen's own.
import { useCallback, useMemo, useRef, useState } from 'react';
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

// The columns fit the whole list, so filtering never moves them; the metrics are read once, and
// each item's widths are remembered across list changes and reloads.
export function useColumnLayout(items: InventoryItem[]): ColumnLayout {
  const layouter = useRef<((items: readonly InventoryItem[]) => ColumnLayout) | null>(null);
  return useMemo(() => (layouter.current ??= columnLayouter(measuredTableMetrics()))(items), [items]);
}
