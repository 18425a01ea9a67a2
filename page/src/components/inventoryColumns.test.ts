import { describe, expect, it, vi } from 'vitest';
import { makeItem } from '../test-support';
import {
  INVENTORY_COLUMNS,
  MAX_TEXT_WIDTH,
  TEXT_SLACK,
  TOOLTIP_MAX_CHARS,
  cachedWidths,
  columnLayout,
  columnLayouter,
  summedWidths,
  tooltipText,
  type TableMetrics,
} from './inventoryColumns';

// 10 px a character, head text 12 px; cells padded 9 px on each side.
const metrics = (tableMinWidth: number): TableMetrics => ({
  width: (text, font) => text.length * (font === 'head' ? 12 : 10),
  cellPadding: 18,
  tableMinWidth,
});

describe('INVENTORY_COLUMNS', () => {
  it('gives the free width to the item name alone', () => {
    expect(INVENTORY_COLUMNS.filter((column) => column.fillsFreeWidth).map((column) => column.head)).toEqual(['품목명']);
  });
});

describe('columnLayout', () => {
  const items = [
    makeItem({ asset_code: 'kvl-QR-1234567', item_type: '사무용 전자기기', inbound_quantity: 123456789 }),
    makeItem({ asset_code: 'STK-1', item_name: 'x'.repeat(40) }),
  ];

  it('gives each column its longest text or head, up to the bound, and the name the rest', () => {
    const layout = columnLayout(items, metrics(0));
    const width = (text: number) => Math.ceil(text + TEXT_SLACK + 18);
    expect(layout.widths.slice(0, 3)).toEqual([width(140), width(MAX_TEXT_WIDTH), width(80)]);
    expect(layout.widths[7]).toBe(width(90));
    expect(layout.tableWidth).toBe(layout.widths.reduce((a, b) => a + b, 32));
    expect(columnLayout(items, metrics(5000)).tableWidth).toBe(5000);
  });

  it.each([
    [1, 'x'.repeat(32), false],
    [1, 'x'.repeat(33), true],
    [0, 'kvl-QR-1234567', false],
    [7, '1234567890', true],
  ])('column %i cuts %j: %s', (column, text, cut) => {
    expect(columnLayout(items, metrics(0)).clips(column, text)).toBe(cut);
  });
});

describe('columnLayouter', () => {
  it('lays out as columnLayout, measuring a kept item again by its numbers, not its texts', () => {
    const items = [makeItem({ item_name: 'x'.repeat(12) }), makeItem({ item_name: 'y'.repeat(20) }), makeItem()];
    const measured = metrics(0);
    const width = vi.fn(measured.width);
    const layout = columnLayouter({ ...measured, width });
    expect(layout(items).widths).toEqual(columnLayout(items, measured).widths);
    width.mockClear();
    // A bulk deletion shortens the list over and over.
    const shorter = layout(items.slice(0, 2));
    expect(shorter.widths).toEqual(columnLayout(items.slice(0, 2), measured).widths);
    expect(width.mock.calls.filter(([, font]) => font !== 'head')).toEqual([]);
  });
});

describe('tooltipText', () => {
  const zwsp = '\u200b';
  it.each([
    ['a short text', '총무팀 의자', '총무팀 의자'],
    ['a run of 40 characters', 'a'.repeat(40), 'a'.repeat(40)],
    ['a run of 41 characters', 'a'.repeat(41), `${'a'.repeat(40)}${zwsp}a`],
    ['runs broken by blanks', `${'a'.repeat(30)} ${'b'.repeat(30)}`, `${'a'.repeat(30)} ${'b'.repeat(30)}`],
    ['a run of 90', 'c'.repeat(90), `${'c'.repeat(40)}${zwsp}${'c'.repeat(40)}${zwsp}${'c'.repeat(10)}`],
  ])('leaves %s whole, with a break after every 40 characters without a blank', (_what, text, tooltip) => {
    expect(tooltipText(text)).toBe(tooltip);
  });

  it('cuts a long text to its first characters and an ellipsis, never half a character', () => {
    for (const text of ['x'.repeat(100000), '😀'.repeat(1000), `${'가나다 '.repeat(200)}`]) {
      const shown = Array.from(tooltipText(text).replaceAll(zwsp, ''));
      expect(shown).toHaveLength(TOOLTIP_MAX_CHARS);
      expect(shown.at(-1)).toBe('…');
      expect(shown.slice(0, -1).join('')).toBe(
        Array.from(text)
          .slice(0, TOOLTIP_MAX_CHARS - 1)
          .join(''),
      );
    }
    expect(tooltipText('x'.repeat(TOOLTIP_MAX_CHARS)).replaceAll(zwsp, '')).toBe('x'.repeat(TOOLTIP_MAX_CHARS));
  });
});

describe('cachedWidths', () => {
  it('measures each text once for each font', () => {
    const measure = vi.fn((text: string) => text.length);
    const width = cachedWidths(measure);
    for (let i = 0; i < 3; i++) {
      expect(width('총무팀', 'text')).toBe(3);
      expect(width('총무팀', 'head')).toBe(3);
    }
    expect(measure.mock.calls).toEqual([
      ['총무팀', 'text'],
      ['총무팀', 'head'],
    ]);
  });
});

describe('summedWidths', () => {
  it('adds the widths of the characters, a character outside the basic plane counting once', () => {
    const charWidth = vi.fn((ch: string) => (ch === '😀' ? 20 : ch.charCodeAt(0) > 0x3000 ? 12 : 7));
    const width = summedWidths(cachedWidths(charWidth));
    expect(width('QR-1', 'mono')).toBe(28);
    expect(width('총무팀 😀', 'text')).toBe(12 * 3 + 7 + 20);
    expect(width('총무팀', 'text')).toBe(36);
    expect(charWidth.mock.calls.map((c) => c[0])).toEqual(['Q', 'R', '-', '1', '총', '무', '팀', ' ', '😀']);
  });
});
