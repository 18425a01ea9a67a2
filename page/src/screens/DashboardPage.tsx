// The dashboard: statistics over every loaded item, the quick filters, the item table with its
// checked rows and bulk deletion, and the detail panel of the selected item.
import { Fragment, memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { api } from '../api';
import type { DashboardFilter, InventoryStats } from '../appState';
import { DetailPanel, type DetailPanelProps } from '../components/DetailPanel';
import { EmptyState, FieldLabel, PageBanner, PageContent, PanelCard } from '../components/Layout';
import { PrintModal } from '../components/PrintModal';
import type { ShowToast } from '../notices';
import { STATUS_FILTER_OPTIONS, editPresets, statusBadgeStyle } from '../rules';
import type { InventoryItem, RuntimeSettings } from '../types';
import {
  CHECK_COLUMN_WIDTH,
  INVENTORY_COLUMNS,
  NAME_COLUMN,
  columnLayouter,
  measuredTableMetrics,
  tooltipText,
  type ColumnLayout,
} from './inventoryColumns';

const grouped = (n: number) => n.toLocaleString('ko-KR');

// A statistic's value is drawn at the style sheet's size while it fits its card, smaller for a
// long total (cqi is the card's content width), but never under the least size here: a value
// that would need less breaks after a digit group instead, so any 64-bit total stays inside.
const STAT_VALUE_PX = 30;
const STAT_VALUE_MIN_PX = 18;
// Its width in ems, a little more than the usual fonts draw in bold: a digit about 0.7 em, a
// group separator or a sign about 0.4.
function statValueEms(text: string): number {
  let ems = 0;
  for (const ch of text) ems += ch >= '0' && ch <= '9' ? 0.7 : 0.4;
  return ems;
}

function StatValue({ text }: { text: string }) {
  const fit = `calc(100cqi / ${statValueEms(text).toFixed(2)})`;
  const groups = text.split(',');
  return (
    <strong style={{ fontSize: `max(${STAT_VALUE_MIN_PX}px, min(${STAT_VALUE_PX}px, ${fit}))` }}>
      {groups.map((group, i) => (
        <Fragment key={i}>
          {group}
          {i < groups.length - 1 && (
            <>
              ,<wbr />
            </>
          )}
        </Fragment>
      ))}
    </strong>
  );
}

// Before the first list has arrived the totals are unknown, shown as "-" rather than zeros.
const StatsRow = memo(function StatsRow({ stats }: { stats: InventoryStats | null }) {
  const cards: [string, string, number | undefined][] = [
    ['ITEMS', '등록 품목', stats?.items],
    ['INBOUND', '입고 수량', stats?.inbound],
    ['OUTBOUND', '출고 수량', stats?.outbound],
    ['REMAIN', '잔여 수량', stats?.remaining],
  ];
  return (
    <div className="stats-row">
      {cards.map(([key, caption, value]) => (
        <div className="stat-card" key={key}>
          <span>{key}</span>
          <StatValue text={value === undefined ? '-' : grouped(value)} />
          <em>{caption}</em>
        </div>
      ))}
    </div>
  );
});

// Every change drops the keys left empty, so "전체" and a cleared search remove their condition.
export function changedFilter(filter: DashboardFilter, key: keyof DashboardFilter, value: string): DashboardFilter {
  const next: DashboardFilter = { ...filter, [key]: value };
  for (const k of Object.keys(next) as (keyof DashboardFilter)[]) if (!next[k]) delete next[k];
  return next;
}

const FilterPanel = memo(function FilterPanel({
  filter,
  departments,
  itemTypes,
  onFilterChange,
  onRefresh,
}: {
  filter: DashboardFilter;
  departments: string[];
  itemTypes: string[];
  onFilterChange: (filter: DashboardFilter) => void;
  onRefresh: () => void;
}) {
  const set = (key: keyof DashboardFilter) => (e: { target: { value: string } }) =>
    onFilterChange(changedFilter(filter, key, e.target.value));
  const choices = (values: readonly string[]) => [
    <option key="" value="">
      전체
    </option>,
    ...values.map((v) => (
      <option key={v} value={v}>
        {v}
      </option>
    )),
  ];
  return (
    <PanelCard title="검색 및 빠른 필터" subtitle="품목명, 부서, 종류, 상태를 기준으로 즉시 걸러볼 수 있습니다.">
      <div className="filter-grid">
        <FieldLabel label="검색">
          <input
            type="text"
            className="field-input"
            placeholder="예: 겨울 / 의자 / QR 토큰"
            value={filter.search ?? ''}
            onChange={set('search')}
          />
        </FieldLabel>
        <FieldLabel label="부서">
          <select className="field-input" value={filter.department ?? ''} onChange={set('department')}>
            {choices(departments)}
          </select>
        </FieldLabel>
        <FieldLabel label="종류">
          <select className="field-input" value={filter.item_type ?? ''} onChange={set('item_type')}>
            {choices(itemTypes)}
          </select>
        </FieldLabel>
        <FieldLabel label="상태">
          <select className="field-input" value={filter.status ?? ''} onChange={set('status')}>
            {choices(STATUS_FILTER_OPTIONS)}
          </select>
        </FieldLabel>
      </div>
      <div className="filter-actions">
        <button type="button" className="btn btn-secondary" onClick={onRefresh}>
          목록 새로고침
        </button>
        <button type="button" className="btn btn-ghost" onClick={() => onFilterChange({})}>
          필터 초기화
        </button>
      </div>
    </PanelCard>
  );
});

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
      {INVENTORY_COLUMNS.map(({ head }, c) => (
        // The name takes the free width, never less than its own.
        <col key={head} style={c === NAME_COLUMN ? undefined : { width: layout.widths[c] }} />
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

export function DashboardPage({
  items,
  filteredItems,
  selectedItem,
  filter,
  departments,
  itemTypes,
  stats,
  loading,
  settings,
  onFilterChange,
  onSelectItem,
  onRefresh,
  onCreate,
  onUpdated,
  onDeleted,
  showToast,
}: {
  items: InventoryItem[];
  filteredItems: InventoryItem[];
  selectedItem: InventoryItem | null;
  filter: DashboardFilter;
  departments: string[];
  itemTypes: string[];
  stats: InventoryStats | null;
  loading: boolean;
  settings: RuntimeSettings | null;
  onFilterChange: (filter: DashboardFilter) => void;
  onSelectItem: (item: InventoryItem) => void;
  onRefresh: () => void;
  onCreate: () => void;
  onUpdated: (item: InventoryItem) => void;
  onDeleted: (qrToken: string) => void;
  showToast: ShowToast;
}) {
  const { checkedTokens, checkedSet, toggleCheck, toggleCheckAll, rangeCheck, clearChecked } =
    useCheckedTokens(filteredItems);
  const [printItem, setPrintItem] = useState<InventoryItem | null>(null);
  const { deleting, deleteChecked } = useBulkDelete(checkedTokens, clearChecked, onDeleted, showToast);
  const presets = useMemo(() => editPresets(settings?.presets), [settings]);
  // The columns fit the whole list, so filtering never moves them; the metrics are read once.
  const layouter = useRef<((items: readonly InventoryItem[]) => ColumnLayout) | null>(null);
  const layout = useMemo(() => (layouter.current ??= columnLayouter(measuredTableMetrics()))(items), [items]);
  const closePrint = useCallback(() => setPrintItem(null), []);

  return (
    <PageContent>
      <PageBanner title="대시보드" subtitle="통계, 검색, 목록, QR/사진 미리보기를 한 페이지에서 스크롤하며 확인합니다." />
      <StatsRow stats={stats} />
      <FilterPanel
        filter={filter}
        departments={departments}
        itemTypes={itemTypes}
        onFilterChange={onFilterChange}
        onRefresh={onRefresh}
      />
      <div className="dashboard-grid">
        <PanelCard className="inventory-list-panel" title="재고 목록" subtitle="더블클릭하면 상세 정보 인쇄 창이 열립니다.">
          <TableToolbar
            loading={loading}
            shown={filteredItems.length}
            total={items.length}
            checked={checkedTokens.length}
            deleting={deleting}
            onDeleteChecked={deleteChecked}
            onCreate={onCreate}
          />
          {loading ? (
            <EmptyState icon="" title="재고 목록을 불러오는 중입니다." spinner />
          ) : (
            <InventoryTable
              items={filteredItems}
              layout={layout}
              selectedItem={selectedItem}
              checkedTokens={checkedSet}
              onSelectItem={onSelectItem}
              onDoubleClick={setPrintItem}
              onToggleCheck={toggleCheck}
              onToggleCheckAll={toggleCheckAll}
              onRangeCheck={rangeCheck}
            />
          )}
        </PanelCard>
        <DetailColumn
          selectedItem={selectedItem}
          onUpdated={onUpdated}
          onDeleted={onDeleted}
          showToast={showToast}
          presets={presets}
        />
      </div>
      {printItem && <PrintModal item={printItem} settings={settings} onClose={closePrint} />}
    </PageContent>
  );
}

// The checked rows' tokens, kept in the order they were checked, with the set that answers
// membership for the rows.
function useCheckedTokens(filteredItems: InventoryItem[]) {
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
function useBulkDelete(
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

// The count of rows shown and checked, the bulk deletion and the new-item button above the table.
function TableToolbar({
  loading,
  shown,
  total,
  checked,
  deleting,
  onDeleteChecked,
  onCreate,
}: {
  loading: boolean;
  shown: number;
  total: number;
  checked: number;
  deleting: boolean;
  onDeleteChecked: () => void;
  onCreate: () => void;
}) {
  return (
    <div className="table-toolbar">
      <div>
        {loading ? (
          '불러오는 중...'
        ) : (
          <>
            총 <strong>{grouped(shown)}</strong>건{shown !== total && <em> 전체 {grouped(total)}건 중 필터 적용</em>}
            {checked > 0 && <em> · {checked}건 선택됨</em>}
          </>
        )}
      </div>
      <div style={{ display: 'flex', gap: 6 }}>
        {checked > 0 && (
          <button type="button" className="btn btn-danger" disabled={deleting} onClick={onDeleteChecked}>
            {deleting ? '삭제 중...' : `선택 ${checked}건 삭제`}
          </button>
        )}
        <button type="button" className="btn btn-primary" onClick={onCreate}>
          신규 등록
        </button>
      </div>
    </div>
  );
}

// The selected item's panel, or a note to select one.
function DetailColumn({ selectedItem, ...panel }: Omit<DetailPanelProps, 'item'> & { selectedItem: InventoryItem | null }) {
  return (
    <div className="dashboard-detail">
      {selectedItem ? (
        <DetailPanel item={selectedItem} {...panel} />
      ) : (
        <aside className="detail-placeholder">
          <div className="placeholder-icon">i</div>
          재고 항목을 선택하면 상세 정보가 표시됩니다.
        </aside>
      )}
    </div>
  );
}
