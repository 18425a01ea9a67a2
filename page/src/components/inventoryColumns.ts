// The item table's columns: what each cell shows, and each column's width. The table is laid out
// with fixed column widths, so thousands of rows are drawn without measuring their cells; the
// widths come instead from the longest text of each column over the whole list, measured once per
// list change, so a column shows every text whole up to a bound and a longer one is cut with its
// full text as the cell's tooltip.
import { remainingQuantity, statusLabel } from '../rules';
import type { InventoryItem } from '../types';

// How a column's text is drawn: table text, code text, a status pill, or a column head.
export type CellFont = 'text' | 'mono' | 'pill' | 'head';

export interface InventoryColumn {
  head: string;
  font: Exclude<CellFont, 'head'>;
  text: (item: InventoryItem) => string;
  // The one column that takes the table's free width, never less than its own.
  fillsFreeWidth?: true;
}

// The quantities are plain digits, without grouping.
export const INVENTORY_COLUMNS: readonly InventoryColumn[] = [
  { head: '관리코드', font: 'mono', text: (i) => i.asset_code || '-' },
  { head: '품목명', font: 'text', text: (i) => i.item_name, fillsFreeWidth: true },
  { head: '분류', font: 'text', text: (i) => i.item_type },
  { head: '사이즈', font: 'text', text: (i) => i.item_size || '-' },
  { head: '부서', font: 'text', text: (i) => i.department_name || '-' },
  { head: '상태', font: 'pill', text: statusLabel },
  { head: '출고 부서', font: 'text', text: (i) => i.outbound_to || i.department_name || '-' },
  { head: '입고', font: 'text', text: (i) => String(i.inbound_quantity) },
  { head: '출고', font: 'text', text: (i) => String(i.outbound_quantity) },
  { head: '잔여', font: 'text', text: (i) => String(remainingQuantity(i)) },
];

// The check-box column before them.
export const CHECK_COLUMN_WIDTH = 32;

// What the widths are made of, read from the style sheet: the drawn width of a text in each font
// (a pill's own padding and border included), a cell's padding, and the table's least width.
export interface TableMetrics {
  width: (text: string, font: CellFont) => number;
  cellPadding: number;
  tableMinWidth: number;
}

export interface ColumnLayout {
  // Border-box width of each column of INVENTORY_COLUMNS.
  widths: number[];
  // The table's least width: the style sheet's, or every column at its width when that is more.
  tableWidth: number;
  // Whether a cell's text is wider than its column shows.
  clips: (column: number, text: string) => boolean;
}

// A column grows with its longest text up to this width; a longer text is cut.
export const MAX_TEXT_WIDTH = 320;
// Room for the small differences between measured text and the text as the table draws it.
export const TEXT_SLACK = 4;

// The drawn width of each of an item's cell texts.
function cellWidths(item: InventoryItem, metrics: TableMetrics): number[] {
  return INVENTORY_COLUMNS.map((column) => metrics.width(column.text(item), column.font));
}

export function columnLayout(
  items: readonly InventoryItem[],
  metrics: TableMetrics,
  widthsOf: (item: InventoryItem) => readonly number[] = (item) => cellWidths(item, metrics),
): ColumnLayout {
  const longest = INVENTORY_COLUMNS.map((column) => metrics.width(column.head, 'head'));
  for (const item of items) {
    const widths = widthsOf(item);
    for (let c = 0; c < widths.length; c++) if (widths[c] > longest[c]) longest[c] = widths[c];
  }
  const shown = longest.map((width) => Math.min(width, MAX_TEXT_WIDTH));
  const widths = shown.map((width) => Math.ceil(width + TEXT_SLACK + metrics.cellPadding));
  return {
    widths,
    tableWidth: Math.max(
      metrics.tableMinWidth,
      widths.reduce((sum, width) => sum + width, CHECK_COLUMN_WIDTH),
    ),
    clips: (column, text) => metrics.width(text, INVENTORY_COLUMNS[column].font) > shown[column],
  };
}

// A cell's tooltip holds at most this many characters, the last of them an ellipsis: the window
// draws a tooltip as wide as its longest unbroken run of text, and a name of 100,000 characters
// made it wider than any screen. A run of more than TOOLTIP_RUN characters without a blank gets a
// zero-width space after each TOOLTIP_RUN of them, where the tooltip may wrap.
export const TOOLTIP_MAX_CHARS = 300;
export const TOOLTIP_RUN = 40;

export function tooltipText(text: string): string {
  // Whole characters, never half of a surrogate pair; of a long text no more than one character
  // past what is shown (a character is at most two code units).
  let chars = Array.from(text.slice(0, 2 * (TOOLTIP_MAX_CHARS + 1)));
  if (chars.length > TOOLTIP_MAX_CHARS) chars = [...chars.slice(0, TOOLTIP_MAX_CHARS - 1), '…'];
  let out = '';
  let run = 0;
  for (const ch of chars) {
    if (run === TOOLTIP_RUN) {
      out += '\u200b';
      run = 0;
    }
    out += ch;
    run = /\s/.test(ch) ? 0 : run + 1;
  }
  return out;
}

// columnLayout for one table, which remembers each item's cell widths: every list change lays the
// columns out again, and the items it keeps (a bulk deletion shortens a list of 100,000 many
// times) are then compared by their numbers, without making and measuring their texts again.
export function columnLayouter(metrics: TableMetrics): (items: readonly InventoryItem[]) => ColumnLayout {
  const known = new WeakMap<InventoryItem, readonly number[]>();
  const widthsOf = (item: InventoryItem) => {
    let widths = known.get(item);
    if (widths === undefined) {
      widths = cellWidths(item, metrics);
      known.set(item, widths);
    }
    return widths;
  };
  return (items) => columnLayout(items, metrics, widthsOf);
}

// Remembers each text's width, so a list change measures only the texts not seen before.
export function cachedWidths(measure: (text: string, font: CellFont) => number) {
  const known: Record<CellFont, Map<string, number>> = {
    text: new Map(),
    mono: new Map(),
    pill: new Map(),
    head: new Map(),
  };
  return (text: string, font: CellFont) => {
    const cache = known[font];
    let width = cache.get(text);
    if (width === undefined) {
      width = measure(text, font);
      cache.set(text, width);
    }
    return width;
  };
}

// A canvas takes tens of microseconds to measure one text in the window, too long for every code
// of a long list; a text counts instead as the sum of its characters, each measured once. Kerning
// and ligatures mostly narrow a drawn text, so the sum is rarely short of it, and then by less
// than TEXT_SLACK.
export function summedWidths(charWidth: (ch: string, font: CellFont) => number) {
  return (text: string, font: CellFont) => {
    let width = 0;
    for (const ch of text) width += charWidth(ch, font);
    return width;
  };
}

const px = (value: string) => parseFloat(value) || 0;
const fontOf = (style: CSSStyleDeclaration) =>
  `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;

// The metrics of the table as the style sheet draws it, read from a hidden copy of its cells and
// measured on a canvas in the same fonts. Without a canvas (no 2D context), a character counts as
// one font size, which is never narrower than what the table draws.
export function measuredTableMetrics(): TableMetrics {
  const table = document.createElement('table');
  table.className = 'inventory-table table-probe';
  const head = table.createTHead().insertRow().appendChild(document.createElement('th'));
  const row = table.createTBody().insertRow();
  const cell = row.insertCell();
  const mono = row.insertCell();
  mono.className = 'mono';
  const pill = row.insertCell().appendChild(document.createElement('span'));
  pill.className = 'status-pill';
  document.body.appendChild(table);
  const cellStyle = getComputedStyle(cell);
  const pillStyle = getComputedStyle(pill);
  const fonts: Record<CellFont, string> = {
    text: fontOf(cellStyle),
    mono: fontOf(getComputedStyle(mono)),
    pill: fontOf(pillStyle),
    head: fontOf(getComputedStyle(head)),
  };
  const pillFrame =
    px(pillStyle.paddingLeft) + px(pillStyle.paddingRight) + px(pillStyle.borderLeftWidth) + px(pillStyle.borderRightWidth);
  const metrics = {
    cellPadding: px(cellStyle.paddingLeft) + px(cellStyle.paddingRight),
    tableMinWidth: px(getComputedStyle(table).minWidth),
  };
  const sizes: Record<CellFont, number> = {
    text: px(cellStyle.fontSize) || 12,
    mono: px(getComputedStyle(mono).fontSize) || 12,
    pill: px(pillStyle.fontSize) || 12,
    head: px(getComputedStyle(head).fontSize) || 12,
  };
  table.remove();

  // One canvas for each font, so measuring never switches fonts.
  const contexts = new Map<CellFont, CanvasRenderingContext2D>();
  for (const font of Object.keys(fonts) as CellFont[]) {
    const context = canvasContext();
    if (!context) break;
    context.font = fonts[font];
    contexts.set(font, context);
  }
  const frame = (font: CellFont) => (font === 'pill' ? pillFrame : 0);
  const charWidth =
    contexts.size === 4
      ? cachedWidths((ch, font) => contexts.get(font)!.measureText(ch).width)
      : (_ch: string, font: CellFont) => sizes[font];
  const textWidth = summedWidths(charWidth);
  return { ...metrics, width: cachedWidths((text, font) => textWidth(text, font) + frame(font)) };
}

function canvasContext(): CanvasRenderingContext2D | null {
  try {
    return document.createElement('canvas').getContext('2d');
  } catch {
    return null;
  }
}
