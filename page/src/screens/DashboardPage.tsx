// The dashboard: statistics over every loaded item, the quick filters, the item table with the
// toolbar above it that counts and deletes the checked rows, and the detail panel of the selected
// item.
import { Fragment, memo, useCallback, useMemo, useState } from 'react';
import { api } from '../api';
import type { DashboardFilter, InventoryStats } from '../appState';
import { DetailPanel, type DetailPanelProps } from '../components/DetailPanel';
import { InventoryTable } from '../components/InventoryTable';
import { useCheckedTokens, useColumnLayout } from '../components/inventoryTableState';
import { EmptyState, FieldLabel, PageBanner, PageContent, PanelCard } from '../components/Layout';
import { PrintModal } from '../components/PrintModal';
import type { ShowToast } from '../notices';
import { STATUS_FILTER_OPTIONS, editPresets } from '../rules';
import type { InventoryItem, RuntimeSettings } from '../types';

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
  // Laid out over the whole list, not the shown rows.
  const layout = useColumnLayout(items);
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
