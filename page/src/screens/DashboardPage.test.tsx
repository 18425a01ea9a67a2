// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api';
import { filterItems, inventoryStats } from '../appState';
import { fakeTextWidths, makeItem } from '../test-support';
import type { InventoryItem } from '../types';
import { changedFilter, DashboardPage } from './DashboardPage';

vi.mock('../api', () => ({ api: { deleteInventory: vi.fn(), getPhotoBase64: vi.fn(() => Promise.resolve(null)) } }));
const mocked = vi.mocked(api);

beforeEach(() => {
  fakeTextWidths(7);
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function renderDashboard(items: InventoryItem[], filter = {}, overrides = {}) {
  const props = {
    items,
    filteredItems: filterItems(items, filter),
    selectedItem: null,
    filter,
    departments: [],
    itemTypes: [],
    stats: inventoryStats(items),
    loading: false,
    settings: null,
    onFilterChange: vi.fn(),
    onSelectItem: vi.fn(),
    onRefresh: vi.fn(),
    onCreate: vi.fn(),
    onUpdated: vi.fn(),
    onDeleted: vi.fn(),
    showToast: vi.fn(),
    ...overrides,
  };
  const view = render(<DashboardPage {...props} />);
  return { ...view, props };
}

const rows = (c: HTMLElement) => [...c.querySelectorAll('tbody tr')] as HTMLTableRowElement[];
const checkedRows = (c: HTMLElement) => rows(c).map((r) => r.classList.contains('inventory-row-checked'));

describe('filter changes', () => {
  it.each([
    [{ search: 'a' }, 'search', '', {}],
    [{ search: 'a', status: '보관중' }, 'status', '', { search: 'a' }],
    [{}, 'department', '총무팀', { department: '총무팀' }],
    [{}, 'search', '  ', { search: '  ' }],
  ] as const)('%j with %s = %j gives %j', (filter, key, value, next) => {
    expect(changedFilter(filter, key, value)).toEqual(next);
  });
});

describe('DashboardPage', () => {
  it('counts shown and all rows in the toolbar and keeps the statistics over the whole list', () => {
    const items = [
      makeItem({ item_name: '의자', inbound_quantity: 3, outbound_quantity: 5 }),
      makeItem({ item_name: '책상' }),
    ];
    const { container } = renderDashboard(items, { search: '책' });
    expect(container.querySelector('.table-toolbar')?.textContent).toContain('총 1건 전체 2건 중 필터 적용');
    expect([...container.querySelectorAll('.stat-card strong')].map((s) => s.textContent)).toEqual(['2', '4', '5', '1']);
  });

  // The checked set and the column layout are the screen's, kept beside the table it shows.
  it('counts the rows checked in the table, keeps them and every column through a filter', () => {
    const items = Array.from({ length: 6 }, (_, i) =>
      makeItem({ item_name: i < 3 ? '의자' : '책상', department_name: i === 0 ? '경영지원본부 총무팀' : '총무팀' }),
    );
    const { container, rerender, props } = renderDashboard(items);
    const toolbar = () => container.querySelector('.table-toolbar')?.textContent;
    const widths = () => [...container.querySelectorAll('col')].map((col) => col.style.width);
    const before = widths();
    fireEvent.click(rows(container)[1].cells[0]);
    fireEvent.click(rows(container)[3].cells[1], { shiftKey: true });
    expect(toolbar()).toContain('· 3건 선택됨');
    // The filter hides the longest department and two of the checked rows.
    rerender(<DashboardPage {...props} filteredItems={filterItems(items, { search: '책상' })} />);
    expect(widths()).toEqual(before);
    expect(toolbar()).toContain('총 3건 전체 6건 중 필터 적용 · 3건 선택됨');
    const all = container.querySelector('input[title="전체 선택"]') as HTMLInputElement;
    fireEvent.click(all);
    expect(toolbar()).not.toContain('선택됨');
    fireEvent.click(all);
    expect(checkedRows(container)).toEqual([true, true, true]);
    expect(screen.getByText('선택 3건 삭제')).toBeTruthy();
  });

  it('deletes every checked token in turn and reports the counts', async () => {
    const items = Array.from({ length: 3 }, () => makeItem());
    vi.stubGlobal(
      'confirm',
      vi.fn(() => true),
    );
    mocked.deleteInventory
      .mockResolvedValueOnce(null)
      .mockRejectedValueOnce('재고를 찾을 수 없습니다.')
      .mockResolvedValueOnce(null);
    const { container, props } = renderDashboard(items);
    for (const row of rows(container)) fireEvent.click(row.cells[0]);
    fireEvent.click(screen.getByText('선택 3건 삭제'));
    expect(window.confirm).toHaveBeenCalledWith('선택한 3건을 삭제할까요?');
    await waitFor(() => expect(props.showToast).toHaveBeenCalledWith('2건 삭제, 1건 실패', 'error'));
    expect(mocked.deleteInventory.mock.calls.map((c) => c[0])).toEqual(items.map((i) => i.qr_token));
    expect(props.onDeleted.mock.calls.map((c) => c[0])).toEqual([items[0].qr_token, items[2].qr_token]);
    expect(checkedRows(container)).toEqual([false, false, false]);
  });

  it('shows the loading state, not zeros, before the first list has arrived', () => {
    const { container } = renderDashboard([], {}, { stats: null, loading: true });
    expect(container.querySelector('.table-toolbar')?.textContent).toBe('불러오는 중...신규 등록');
    expect([...container.querySelectorAll('.stat-card strong')].map((s) => s.textContent)).toEqual(['-', '-', '-', '-']);
    expect(screen.getByText('재고 목록을 불러오는 중입니다.')).toBeTruthy();
  });

  it('changes nothing when the question is cancelled', () => {
    vi.stubGlobal(
      'confirm',
      vi.fn(() => false),
    );
    const { container } = renderDashboard([makeItem()]);
    fireEvent.click(rows(container)[0].cells[0]);
    fireEvent.click(screen.getByText('선택 1건 삭제'));
    expect(mocked.deleteInventory).not.toHaveBeenCalled();
  });
});
