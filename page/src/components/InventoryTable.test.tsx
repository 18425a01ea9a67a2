// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { filterItems } from '../appState';
import { fakeTextWidths, makeItem } from '../test-support';
import type { InventoryItem } from '../types';
import { InventoryTable } from './InventoryTable';
import { useCheckedTokens, useColumnLayout } from './inventoryTableState';

beforeEach(() => {
  fakeTextWidths(7);
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

interface HostProps {
  items: InventoryItem[];
  filteredItems: InventoryItem[];
  selectedItem: InventoryItem | null;
  onSelectItem: (item: InventoryItem) => void;
  onDoubleClick: (item: InventoryItem) => void;
}

// The table as a screen holds it: the checked set and the column layout over the whole list kept
// beside it, with the count of checked tokens shown next to it.
function TableHost({ items, filteredItems, ...props }: HostProps) {
  const { checkedTokens, checkedSet, toggleCheck, toggleCheckAll, rangeCheck } = useCheckedTokens(filteredItems);
  const layout = useColumnLayout(items);
  return (
    <>
      <output>{checkedTokens.length}</output>
      <InventoryTable
        items={filteredItems}
        layout={layout}
        checkedTokens={checkedSet}
        onToggleCheck={toggleCheck}
        onToggleCheckAll={toggleCheckAll}
        onRangeCheck={rangeCheck}
        {...props}
      />
    </>
  );
}

function renderTable(items: InventoryItem[], filter = {}) {
  const props = {
    items,
    filteredItems: filterItems(items, filter),
    selectedItem: null,
    onSelectItem: vi.fn(),
    onDoubleClick: vi.fn(),
  };
  const view = render(<TableHost {...props} />);
  return { ...view, props };
}

const rows = (c: HTMLElement) => [...c.querySelectorAll('tbody tr')] as HTMLTableRowElement[];
const checkedRows = (c: HTMLElement) => rows(c).map((r) => r.classList.contains('inventory-row-checked'));
const checkedCount = (c: HTMLElement) => Number(c.querySelector('output')?.textContent);

describe('InventoryTable', () => {
  it('shows the empty text without a header check box when nothing matches', () => {
    const { container } = renderTable([makeItem()], { department: '없는팀' });
    expect(screen.getByText('조건에 맞는 재고가 없습니다.')).toBeTruthy();
    expect(container.querySelector('input[title="전체 선택"]')).toBeNull();
  });

  it('selects on a plain row click and checks ranges from the anchor on shift-clicks', () => {
    const items = Array.from({ length: 6 }, () => makeItem());
    const { container, props } = renderTable(items);
    fireEvent.click(rows(container)[1].cells[1], { shiftKey: true });
    expect(props.onSelectItem).toHaveBeenCalledWith(items[1]);
    expect(checkedRows(container)).toEqual([false, false, false, false, false, false]);
    fireEvent.click(rows(container)[2].cells[0]);
    fireEvent.click(rows(container)[5].cells[1], { shiftKey: true });
    expect(checkedRows(container)).toEqual([false, false, true, true, true, true]);
    fireEvent.click(rows(container)[0].cells[0], { shiftKey: true });
    expect(checkedRows(container)).toEqual([true, true, true, true, true, true]);
    expect(props.onSelectItem).toHaveBeenCalledTimes(1);
  });

  // The web view focuses a check box on the press of a pointer click, and a click made by Space
  // on a box reached by Tab has no click count.
  it('leaves the keyboard on the table after a click on a row or a check box; Space on a focused box keeps it there', () => {
    const items = Array.from({ length: 4 }, () => makeItem());
    const { container } = renderTable(items);
    const wrap = container.querySelector('.inventory-table-wrap');
    const box = (row: number) => rows(container)[row].cells[0].querySelector('input') as HTMLInputElement;
    const all = container.querySelector('input[title="전체 선택"]') as HTMLInputElement;
    const cases: [string, HTMLElement, number, string, boolean[]][] = [
      ['a click on a row', rows(container)[2].cells[2], 1, 'the table', [false, false, false, false]],
      ['a click on a check box', box(1), 1, 'the table', [false, true, false, false]],
      ['a Shift-click on a check box', box(3), 1, 'the table', [false, true, true, true]],
      ['Space on a focused check box', box(0), 0, 'the box', [true, true, true, true]],
      ['Space on it again', box(0), 0, 'the box', [false, true, true, true]],
      ['a click on the header box', all, 1, 'the table', [true, true, true, true]],
      ['Space on the focused header box', all, 0, 'the box', [false, false, false, false]],
    ];
    for (const [what, target, detail, focused, checked] of cases) {
      target.focus();
      fireEvent.click(target, { detail, shiftKey: what.includes('Shift') });
      const active = document.activeElement;
      const where = active === wrap ? 'the table' : active === target ? 'the box' : active?.tagName;
      expect([what, where, checkedRows(container)]).toEqual([what, focused, checked]);
    }
  });

  it('replaces the checked set by the shown rows from the header box, or empties it on equal counts', () => {
    const items = Array.from({ length: 5 }, () => makeItem());
    const { container } = renderTable(items);
    fireEvent.click(rows(container)[0].cells[0]);
    fireEvent.click(rows(container)[1].cells[0]);
    const all = container.querySelector('input[title="전체 선택"]') as HTMLInputElement;
    expect(all.indeterminate).toBe(true);
    fireEvent.click(all);
    expect(checkedRows(container)).toEqual([true, true, true, true, true]);
    expect(all.checked).toBe(true);
    fireEvent.click(all);
    expect(checkedRows(container)).toEqual([false, false, false, false, false]);
  });

  it("sizes the columns to the longest text of the whole list; a text past the bound is its cell's tooltip", () => {
    const longName = '초대형 회의실용 전동 높이조절 스탠딩 책상 (상판 2000x900, 프레임 블랙) 외 부속품 일체';
    const items = [
      makeItem({ asset_code: 'kvl-QR-1234567', item_name: '의자', department_name: '경영지원본부 총무팀' }),
      makeItem({ asset_code: 'STK-000001', item_name: longName }),
    ];
    const widths = (c: HTMLElement) => [...c.querySelectorAll('col')].map((col) => col.style.width);
    // 7 px a character, 4 px of slack and jsdom's 1 px of cell padding on each side; the longer
    // of the head and the longest text counts.
    const px = (chars: number) => `${chars * 7 + 4 + 2}px`;
    const expected = ['32px', px(14), '', px(2), px(3), px(10), px(3), px(10), px(2), px(2), px(2)];
    const { container, rerender, props } = renderTable(items);
    expect(widths(container)).toEqual(expected);
    const titled = (c: HTMLElement) => [...c.querySelectorAll('tbody td[title]')].map((td) => td.getAttribute('title'));
    expect(titled(container)).toEqual([longName]);
    // The name column's least width is the bound; the table is never narrower than its columns.
    const table = container.querySelector('table') as HTMLTableElement;
    const total = expected.reduce((sum, w) => sum + (parseFloat(w) || 0), 320 + 4 + 2);
    expect(table.style.minWidth).toBe(`${total}px`);
    // Filtering keeps every column where it was.
    rerender(<TableHost {...props} filteredItems={items.slice(1)} />);
    expect(widths(container)).toEqual(expected);
  });
});

// A thousand rows drawn and scrolled through, synchronously: the time this takes grows with the
// machine's load, and no time limit could stop it part way, so these tests have none.
describe('a long list in the table', { timeout: 0 }, () => {
  const items = Array.from({ length: 1000 }, (_, i) => makeItem({ asset_code: `STK-${String(i + 1).padStart(6, '0')}` }));
  const dataRows = (c: HTMLElement) => rows(c).filter((r) => r.title);
  const codes = (c: HTMLElement) => dataRows(c).map((r) => r.cells[1].textContent!);
  // The box as the browser would scroll it; jsdom lays nothing out, so rows keep their 43 px guess.
  function scrollTo(c: HTMLElement, top: number) {
    const wrap = c.querySelector('.inventory-table-wrap') as HTMLElement;
    Object.defineProperty(wrap, 'scrollTop', { configurable: true, value: top });
    fireEvent.scroll(wrap);
  }

  it('keeps only the rows near the scroll box in the document, every row reachable in order', () => {
    const { container } = renderTable(items);
    const shown = dataRows(container);
    expect(shown.length).toBeGreaterThan(12);
    expect(shown.length).toBeLessThan(100);
    expect(codes(container)[0]).toBe('STK-000001');
    // Scrolling from top to bottom meets every row once, in list order, each with its tooltip.
    const seen = new Map<string, string>();
    for (let top = 0; top <= 1000 * 43; top += 25 * 43) {
      scrollTo(container, top);
      for (const row of dataRows(container)) seen.set(row.cells[1].textContent!, row.title);
    }
    expect([...seen.keys()]).toEqual(items.map((i) => i.asset_code));
    expect(new Set(seen.values())).toEqual(new Set(['Shift+클릭: 구간 선택 | 더블클릭: 상세 인쇄']));
    // The spacers keep the full height: 43 px for each row not drawn.
    const spacer = rows(container)[0];
    expect(spacer.title).toBe('');
    expect((spacer.cells[0] as HTMLElement).style.height).toBe(`${(1000 - dataRows(container).length) * 43}px`);
    expect(codes(container).at(-1)).toBe('STK-001000');
  });

  it('checks a Shift range over rows that are not drawn, and counts the shown list in the header box', () => {
    const { container } = renderTable(items);
    fireEvent.click(dataRows(container)[2].cells[0]);
    scrollTo(container, 1000 * 43);
    const last = dataRows(container).at(-1)!;
    expect(last.cells[1].textContent).toBe('STK-001000');
    fireEvent.click(last.cells[1], { shiftKey: true });
    expect(checkedCount(container)).toBe(998);
    expect(dataRows(container).every((r) => r.classList.contains('inventory-row-checked'))).toBe(true);
    const all = container.querySelector('input[title="전체 선택"]') as HTMLInputElement;
    expect(all.indeterminate).toBe(true);
    fireEvent.click(all);
    expect(checkedCount(container)).toBe(1000);
    expect(all.checked).toBe(true);
  });

  // Row heights that depend on where a row falls, as the window's pixel snapping gives them: the
  // row after a spacer is a pixel shorter when the spacer is a whole number of 43 px rows.
  function snappedRows() {
    const height = (row: Element): number => {
      const spacer = row.getAttribute('aria-hidden')
        ? parseFloat((row.firstElementChild as HTMLElement).style.height)
        : null;
      if (spacer !== null) return spacer;
      const before = row.previousElementSibling;
      const after = before?.getAttribute('aria-hidden') ? height(before) : null;
      return after !== null && after % 43 === 0 ? 42 : 43;
    };
    return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (this.tagName !== 'TR' || this.parentElement?.tagName !== 'TBODY') return new DOMRect();
      let top = 0;
      for (let row = this.previousElementSibling; row; row = row.previousElementSibling) top += height(row);
      return new DOMRect(0, top, 100, height(this));
    });
  }

  it('never chases its own row height, at any scroll position, when drawn rows differ by a pixel', () => {
    snappedRows();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { container } = renderTable(items);
    for (const top of [3000, 4100, 0, 43 * 500, 43 * 999, 1234.5, 43 * 57]) {
      scrollTo(container, top);
      const shown = codes(container);
      // The row at the top of the box is drawn, with the overscan above it.
      const first = items.findIndex((i) => i.asset_code === shown[0]);
      expect(first).toBeLessThanOrEqual(Math.floor(top / 43));
      expect(first + shown.length).toBeGreaterThan(Math.min(999, Math.floor(top / 43) + 13));
    }
    expect(errors).not.toHaveBeenCalled();
  });

  it('shows the end of a shorter list when the filter narrows it while scrolled far down', () => {
    const { container, rerender, props } = renderTable(items);
    scrollTo(container, 900 * 43);
    const fewer = items.slice(0, 50);
    rerender(<TableHost {...props} filteredItems={fewer} />);
    const shown = codes(container);
    expect(shown.at(-1)).toBe('STK-000050');
    expect(shown).toEqual(fewer.slice(50 - shown.length).map((i) => i.asset_code));
  });
});
