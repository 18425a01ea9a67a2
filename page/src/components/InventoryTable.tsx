// The item table: one row for each shown item with its check box, the header with the box that
// checks them all, Shift-click ranges, and only the rows near its scroll box drawn. The checked
// set and the column layout belong to the screen that shows the table (inventoryTableState.ts).
import { memo, useCallback, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { statusBadgeStyle } from '../rules';
import type { InventoryItem } from '../types';
import { CHECK_COLUMN_WIDTH, INVENTORY_COLUMNS, tooltipText, type ColumnLayout } from './inventoryColumns';
import { EmptyState } from './Layout';

const ROW_TITLE = 'Shift+클릭: 구간 선택 | 더블클릭: 상세 인쇄';

// Only the rows in and near the table's scroll box are in the document; spacer rows stand in for
// the others, so every row is reached in order by scrolling. The box is at most this high (the
// style sheet's max-height), and the row height is measured once the rows of a list are drawn.
const VIEW_HEIGHT = 540;
const ROW_HEIGHT_GUESS = 43;
const OVERSCAN_ROWS = 12;

function SpacerRow({ height }: { height: number }) {
  // Inline styles beat the row rules: no hover colour, pointer or rule on the empty space.
  return (
    <tr aria-hidden="true" style={{ background: 'transparent', cursor: 'default' }}>
      <td colSpan={INVENTORY_COLUMNS.length + 1} style={{ height, padding: 0, border: 0 }} />
    </tr>
  );
}

type RowHandler = (e: MouseEvent, item: InventoryItem, index: number) => void;

// One row; its handlers are the table's stable ones, so a click re-renders only the rows whose
// selected or checked state changes.
const InventoryRow = memo(function InventoryRow({
  item,
  index,
  selected,
  checked,
  layout,
  onRowClick,
  onCheckClick,
  onRowDoubleClick,
}: {
  item: InventoryItem;
  index: number;
  selected: boolean;
  checked: boolean;
  layout: ColumnLayout;
  onRowClick: RowHandler;
  onCheckClick: RowHandler;
  onRowDoubleClick: (item: InventoryItem) => void;
}) {
  const classes = [selected ? 'inventory-row-selected' : '', checked ? 'inventory-row-checked' : ''].filter(Boolean);
  return (
    <tr
      title={ROW_TITLE}
      className={classes.length ? classes.join(' ') : undefined}
      onClick={(e) => onRowClick(e, item, index)}
      onDoubleClick={() => onRowDoubleClick(item)}
    >
      <td style={{ textAlign: 'center' }} onClick={(e) => onCheckClick(e, item, index)}>
        <input type="checkbox" readOnly checked={checked} />
      </td>
      {INVENTORY_COLUMNS.map((column, c) => {
        const text = column.text(item);
        // A text cut at its column's bound is shown whole as the cell's tooltip.
        const title = layout.clips(c, text) ? tooltipText(text) : undefined;
        return column.font === 'pill' ? (
          <td key={column.head} title={title}>
            <span className="status-pill" style={statusBadgeStyle(item)}>
              {text}
            </span>
          </td>
        ) : (
          <td key={column.head} className={column.font === 'mono' ? 'mono' : undefined} title={title}>
            {text}
          </td>
        );
      })}
    </tr>
  );
});

export function InventoryTable({
  items,
  layout,
  selectedItem,
  checkedTokens,
  onSelectItem,
  onDoubleClick,
  onToggleCheck,
  onToggleCheckAll,
  onRangeCheck,
}: {
  items: InventoryItem[];
  layout: ColumnLayout;
  selectedItem: InventoryItem | null;
  checkedTokens: ReadonlySet<string>;
  onSelectItem: (item: InventoryItem) => void;
  onDoubleClick: (item: InventoryItem) => void;
  onToggleCheck: (token: string) => void;
  onToggleCheckAll: () => void;
  onRangeCheck: (from: number, to: number) => void;
}) {
  const { rowClick, checkClick, rowDoubleClick } = useRangeSelection({
    items,
    onSelectItem,
    onDoubleClick,
    onToggleCheck,
    onRangeCheck,
  });
  const { wrap, body, followScroll, rowHeight, first, end } = useVirtualRows(items);

  if (items.length === 0) return <EmptyState icon="＋" title="조건에 맞는 재고가 없습니다." />;

  const selectedToken = selectedItem?.qr_token;
  // The keys scroll what has the focus, or else what was last pressed on: a clicked row soon
  // leaves the drawn rows, and WebKit then scrolls nothing. So the box itself takes the focus on
  // every pointer click inside it, before any cell sees the click: a check box takes the focus on
  // the press, and its cell keeps the click from reaching the row. Then PageDown, End and the
  // arrows always scroll it. A click made by the keyboard (Space on a box reached by Tab, with no
  // click count) leaves the focus on the box, so that Space toggles it again.
  const keepKeyFocus = (e: MouseEvent) => {
    if (e.detail > 0) wrap.current?.focus({ preventScroll: true });
  };

  return (
    <div className="inventory-table-wrap" ref={wrap} tabIndex={0} onScroll={followScroll} onClickCapture={keepKeyFocus}>
      <table className="inventory-table" style={{ minWidth: layout.tableWidth }}>
        <TableColumns layout={layout} />
        <TableHeader checkedCount={checkedTokens.size} rowCount={items.length} onToggleCheckAll={onToggleCheckAll} />
        <tbody ref={body}>
          {first > 0 && <SpacerRow height={first * rowHeight} />}
          {items.slice(first, end).map((item, offset) => (
            <InventoryRow
              key={item.qr_token}
              item={item}
              index={first + offset}
              selected={item.qr_token === selectedToken}
              checked={checkedTokens.has(item.qr_token)}
              layout={layout}
              onRowClick={rowClick}
              onCheckClick={checkClick}
              onRowDoubleClick={rowDoubleClick}
            />
          ))}
          {end < items.length && <SpacerRow height={(items.length - end) * rowHeight} />}
        </tbody>
      </table>
    </div>
  );
}

// The row handlers: a click selects, a click on the check box toggles it, and either with Shift
// checks the rows from the last check box clicked. They read the current list and callbacks from a
// ref, so they never change and the memoised rows stay as they are.
function useRangeSelection(current: {
  items: InventoryItem[];
  onSelectItem: (item: InventoryItem) => void;
  onDoubleClick: (item: InventoryItem) => void;
  onToggleCheck: (token: string) => void;
  onRangeCheck: (from: number, to: number) => void;
}) {
  const anchor = useRef(-1);
  const latest = useRef(current);
  useLayoutEffect(() => {
    latest.current = current;
  });

  // An anchor beyond the shortened list is cut at its last row.
  const range = useCallback((index: number) => {
    const { items, onRangeCheck } = latest.current;
    onRangeCheck(Math.min(anchor.current, items.length - 1), index);
  }, []);
  const rowClick = useCallback<RowHandler>(
    (e, item, index) => {
      if (e.shiftKey && anchor.current >= 0) {
        range(index);
        anchor.current = index;
      } else {
        latest.current.onSelectItem(item);
      }
    },
    [range],
  );
  const checkClick = useCallback<RowHandler>(
    (e, item, index) => {
      e.stopPropagation();
      if (e.shiftKey && anchor.current >= 0) range(index);
      else latest.current.onToggleCheck(item.qr_token);
      anchor.current = index;
    },
    [range],
  );
  const rowDoubleClick = useCallback((item: InventoryItem) => latest.current.onDoubleClick(item), []);
  return { rowClick, checkClick, rowDoubleClick };
}

// The range of rows to draw for the table's scroll position, and the refs and scroll handler the
// table needs for it.
function useVirtualRows(items: InventoryItem[]) {
  const wrap = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const [rowHeight, setRowHeight] = useState(ROW_HEIGHT_GUESS);
  const [firstVisible, setFirstVisible] = useState(0);
  const followScroll = () => {
    if (wrap.current) setFirstVisible(Math.floor(wrap.current.scrollTop / rowHeight));
  };
  // A shorter list may have moved the scroll position back (the box cannot scroll past its end).
  useLayoutEffect(followScroll, [items, rowHeight]);
  // Once for each list, never as the box scrolls: a height measured from the rows in view would
  // move the drawn range, which draws other rows to measure, and the two could chase each other
  // for good (rows differ by a pixel, as the first one after a spacer row does). The average over
  // the drawn rows is what the spacers must stand in for.
  useLayoutEffect(() => {
    const rows = body.current?.querySelectorAll('tr[title]');
    if (!rows || rows.length === 0) return;
    const top = rows[0].getBoundingClientRect().top;
    const height = (rows[rows.length - 1].getBoundingClientRect().bottom - top) / rows.length;
    if (height > 0) setRowHeight(height);
  }, [items]);

  const first = Math.max(0, Math.min(firstVisible, items.length - 1) - OVERSCAN_ROWS);
  const end = Math.min(items.length, first + Math.ceil(VIEW_HEIGHT / rowHeight) + 2 * OVERSCAN_ROWS);
  return { wrap, body, followScroll, rowHeight, first, end };
}

function TableColumns({ layout }: { layout: ColumnLayout }) {
  return (
    <colgroup>
      <col style={{ width: CHECK_COLUMN_WIDTH }} />
      {INVENTORY_COLUMNS.map(({ head, fillsFreeWidth }, c) => (
        <col key={head} style={fillsFreeWidth ? undefined : { width: layout.widths[c] }} />
      ))}
    </colgroup>
  );
}

function TableHeader({
  checkedCount,
  rowCount,
  onToggleCheckAll,
}: {
  checkedCount: number;
  rowCount: number;
  onToggleCheckAll: () => void;
}) {
  // Counts, not membership: the box shows checked whenever as many tokens are checked as rows shown.
  const allChecked = checkedCount === rowCount;
  return (
    <thead>
      <tr>
        <th style={{ width: CHECK_COLUMN_WIDTH, textAlign: 'center' }}>
          <input
            type="checkbox"
            title="전체 선택"
            checked={allChecked}
            ref={(box) => {
              if (box) box.indeterminate = checkedCount > 0 && !allChecked;
            }}
            onChange={onToggleCheckAll}
          />
        </th>
        {INVENTORY_COLUMNS.map(({ head }) => (
          <th key={head}>{head}</th>
        ))}
      </tr>
    </thead>
  );
}
