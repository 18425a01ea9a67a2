// The dashboard: statistics over every loaded item, the quick filters, the item table with its
// checked rows and bulk deletion, and the detail panel of the selected item.
import { useRef, useState, type MouseEvent } from 'react';
import { api } from '../api';
import type { DashboardFilter, InventoryStats } from '../appState';
import { DetailPanel } from '../components/DetailPanel';
import { EmptyState, FieldLabel, PageBanner, PageContent, PanelCard } from '../components/Layout';
import { PrintModal } from '../components/PrintModal';
import type { ShowToast } from '../notices';
import { STATUS_FILTER_OPTIONS, editPresets, remainingQuantity, statusBadgeStyle, statusLabel } from '../rules';
import type { InventoryItem, RuntimeSettings } from '../types';

const grouped = (n: number) => n.toLocaleString('ko-KR');

function StatsRow({ stats }: { stats: InventoryStats }) {
  const cards: [string, string, number][] = [
    ['ITEMS', '등록 품목', stats.items],
    ['INBOUND', '입고 수량', stats.inbound],
    ['OUTBOUND', '출고 수량', stats.outbound],
    ['REMAIN', '잔여 수량', stats.remaining],
  ];
  return (
    <div className="stats-row">
      {cards.map(([key, caption, value]) => (
        <div className="stat-card" key={key}>
          <span>{key}</span>
          <strong>{grouped(value)}</strong>
          <em>{caption}</em>
        </div>
      ))}
    </div>
  );
}

// Every change drops the keys left empty, so "전체" and a cleared search remove their condition.
export function changedFilter(filter: DashboardFilter, key: keyof DashboardFilter, value: string): DashboardFilter {
  const next: DashboardFilter = { ...filter, [key]: value };
  for (const k of Object.keys(next) as (keyof DashboardFilter)[]) if (!next[k]) delete next[k];
  return next;
}

function FilterPanel({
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
    <option key="" value="">전체</option>,
    ...values.map((v) => <option key={v} value={v}>{v}</option>),
  ];
  return (
    <PanelCard title="검색 및 빠른 필터" subtitle="품목명, 부서, 종류, 상태를 기준으로 즉시 걸러볼 수 있습니다.">
      <div className="filter-grid">
        <FieldLabel label="검색">
          <input type="text" className="field-input" placeholder="예: 겨울 / 의자 / QR 토큰"
            value={filter.search ?? ''} onChange={set('search')} />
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
        <button type="button" className="btn btn-secondary" onClick={onRefresh}>목록 새로고침</button>
        <button type="button" className="btn btn-ghost" onClick={() => onFilterChange({})}>필터 초기화</button>
      </div>
    </PanelCard>
  );
}

export function InventoryTable({
  items,
  selectedItem,
  checkedTokens,
  onSelectItem,
  onDoubleClick,
  onToggleCheck,
  onToggleCheckAll,
  onRangeCheck,
}: {
  items: InventoryItem[];
  selectedItem: InventoryItem | null;
  checkedTokens: string[];
  onSelectItem: (item: InventoryItem) => void;
  onDoubleClick: (item: InventoryItem) => void;
  onToggleCheck: (token: string) => void;
  onToggleCheckAll: () => void;
  onRangeCheck: (from: number, to: number) => void;
}) {
  const anchor = useRef(-1);
  if (items.length === 0) return <EmptyState icon="＋" title="조건에 맞는 재고가 없습니다." />;

  const checked = new Set(checkedTokens);
  const allChecked = checkedTokens.length === items.length;
  // An anchor beyond the shortened list is cut at its last row.
  const range = (index: number) => onRangeCheck(Math.min(anchor.current, items.length - 1), index);

  const rowClick = (e: MouseEvent, item: InventoryItem, index: number) => {
    if (e.shiftKey && anchor.current >= 0) {
      range(index);
      anchor.current = index;
    } else {
      onSelectItem(item);
    }
  };
  const checkClick = (e: MouseEvent, item: InventoryItem, index: number) => {
    e.stopPropagation();
    if (e.shiftKey && anchor.current >= 0) range(index);
    else onToggleCheck(item.qr_token);
    anchor.current = index;
  };

  return (
    <div className="inventory-table-wrap">
      <table className="inventory-table">
        <thead>
          <tr>
            <th style={{ width: 32, textAlign: 'center' }}>
              <input
                type="checkbox"
                title="전체 선택"
                checked={allChecked}
                ref={(box) => {
                  if (box) box.indeterminate = checkedTokens.length > 0 && !allChecked;
                }}
                onChange={onToggleCheckAll}
              />
            </th>
            {['관리코드', '품목명', '분류', '사이즈', '부서', '상태', '출고 부서', '입고', '출고', '잔여'].map((h) => (
              <th key={h}>{h}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {items.map((item, index) => {
            const isChecked = checked.has(item.qr_token);
            const classes = [
              selectedItem?.qr_token === item.qr_token ? 'inventory-row-selected' : '',
              isChecked ? 'inventory-row-checked' : '',
            ].filter(Boolean);
            return (
              <tr
                key={item.qr_token}
                title="Shift+클릭: 구간 선택 | 더블클릭: 상세 인쇄"
                className={classes.length ? classes.join(' ') : undefined}
                onClick={(e) => rowClick(e, item, index)}
                onDoubleClick={() => onDoubleClick(item)}
              >
                <td style={{ textAlign: 'center' }} onClick={(e) => checkClick(e, item, index)}>
                  <input type="checkbox" readOnly checked={isChecked} />
                </td>
                <td className="mono">{item.asset_code || '-'}</td>
                <td>{item.item_name}</td>
                <td>{item.item_type}</td>
                <td>{item.item_size || '-'}</td>
                <td>{item.department_name || '-'}</td>
                <td>
                  <span className="status-pill" style={statusBadgeStyle(item)}>{statusLabel(item)}</span>
                </td>
                <td>{item.outbound_to || item.department_name || '-'}</td>
                <td>{item.inbound_quantity}</td>
                <td>{item.outbound_quantity}</td>
                <td>{remainingQuantity(item)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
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
  stats: InventoryStats;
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
  // Kept in the order the tokens were added.
  const [checkedTokens, setCheckedTokens] = useState<string[]>([]);
  const [printItem, setPrintItem] = useState<InventoryItem | null>(null);
  const [deleting, setDeleting] = useState(false);

  const toggleCheck = (token: string) =>
    setCheckedTokens((list) => (list.includes(token) ? list.filter((t) => t !== token) : [...list, token]));
  const toggleCheckAll = () =>
    setCheckedTokens((list) =>
      list.length === filteredItems.length ? [] : filteredItems.map((i) => i.qr_token),
    );
  const rangeCheck = (from: number, to: number) => {
    const tokens = filteredItems.slice(Math.min(from, to), Math.max(from, to) + 1).map((i) => i.qr_token);
    setCheckedTokens((list) => [...list, ...tokens.filter((t) => !list.includes(t))]);
  };

  // One deletion in flight at a time over the tokens as they stood when the button was pressed.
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
    setCheckedTokens([]);
    setDeleting(false);
    if (failed === 0) showToast(`${deleted}건 삭제 완료`, 'success');
    else showToast(`${deleted}건 삭제, ${failed}건 실패`, 'error');
  };

  return (
    <PageContent>
      <PageBanner title="대시보드" subtitle="통계, 검색, 목록, QR/사진 미리보기를 한 페이지에서 스크롤하며 확인합니다." />
      <StatsRow stats={stats} />
      <FilterPanel filter={filter} departments={departments} itemTypes={itemTypes}
        onFilterChange={onFilterChange} onRefresh={onRefresh} />
      <div className="dashboard-grid">
        <PanelCard className="inventory-list-panel" title="재고 목록" subtitle="더블클릭하면 상세 정보 인쇄 창이 열립니다.">
          <div className="table-toolbar">
            <div>
              {loading ? (
                '불러오는 중...'
              ) : (
                <>
                  총 <strong>{grouped(filteredItems.length)}</strong>건
                  {filteredItems.length !== items.length && <em> 전체 {grouped(items.length)}건 중 필터 적용</em>}
                  {checkedTokens.length > 0 && <em> · {checkedTokens.length}건 선택됨</em>}
                </>
              )}
            </div>
            <div style={{ display: 'flex', gap: 6 }}>
              {checkedTokens.length > 0 && (
                <button type="button" className="btn btn-danger" disabled={deleting} onClick={deleteChecked}>
                  {deleting ? '삭제 중...' : `선택 ${checkedTokens.length}건 삭제`}
                </button>
              )}
              <button type="button" className="btn btn-primary" onClick={onCreate}>신규 등록</button>
            </div>
          </div>
          {loading ? (
            <EmptyState icon="" title="재고 목록을 불러오는 중입니다." spinner />
          ) : (
            <InventoryTable
              items={filteredItems}
              selectedItem={selectedItem}
              checkedTokens={checkedTokens}
              onSelectItem={onSelectItem}
              onDoubleClick={setPrintItem}
              onToggleCheck={toggleCheck}
              onToggleCheckAll={toggleCheckAll}
              onRangeCheck={rangeCheck}
            />
          )}
        </PanelCard>
        <div className="dashboard-detail">
          {selectedItem ? (
            <DetailPanel item={selectedItem} onUpdated={onUpdated} onDeleted={onDeleted}
              showToast={showToast} presets={editPresets(settings?.presets)} />
          ) : (
            <aside className="detail-placeholder">
              <div className="placeholder-icon">i</div>
              재고 항목을 선택하면 상세 정보가 표시됩니다.
            </aside>
          )}
        </div>
      </div>
      {printItem && <PrintModal item={printItem} settings={settings} onClose={() => setPrintItem(null)} />}
    </PageContent>
  );
}
