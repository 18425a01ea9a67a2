// The item rules every screen shares: remaining quantity, kind, status, status colours, date
// display, the built-in preset lists and the history wording. The native side sends none of
// these, so each screen computes them here and nowhere else.
import type { InventoryHistoryEntry, InventoryItem, PresetSet } from './types';

export const STATUS_FILTER_OPTIONS = ['보관중', '출고됨', '일부출고', '전량출고'] as const;

export const EMPTY_PRESETS: PresetSet = Object.freeze({
  item_names: [],
  item_types: [],
  item_sizes: [],
  departments: [],
  outbound_targets: [],
}) as PresetSet;

export const DEFAULT_DEPARTMENTS: readonly string[] = Object.freeze([
  '총무팀',
  '자재팀',
  '출고팀',
  '영업팀',
  '경영지원팀',
  '관리팀',
  '생산팀',
  '물류팀',
  '인사팀',
  'IT팀',
  '구매팀',
  '회계팀',
]);

// The same values, in the same order, as the native settings' built-in preset lists.
export const DEFAULT_PRESETS = Object.freeze({
  item_names: Object.freeze([
    '사무용 의자',
    '사무용 책상',
    '노트북',
    '모니터',
    '프린터',
    '복합기',
    '냉장고',
    '전자레인지',
    '소화기',
    '청소 도구',
    '사무용품 세트',
  ]),
  item_types: Object.freeze(['가구', '전자기기', '사무용품', '생활용품', '안전용품', '소모품', '비품']),
  departments: DEFAULT_DEPARTMENTS,
});

export type StatusLabel = '보관중' | '출고됨' | '일부출고' | '전량출고' | '폐기됨';

type QuantityFields = Pick<InventoryItem, 'inbound_quantity' | 'outbound_quantity'>;
type KindFields = Pick<InventoryItem, 'public_url' | 'qr_token'>;
type StatusFields = QuantityFields & KindFields & Pick<InventoryItem, 'disposed_at'>;

export function remainingQuantity(item: QuantityFields): number {
  return Math.max(0, item.inbound_quantity - item.outbound_quantity);
}

// The page also knows the legacy "kvl-QR-" prefix; the native side does not, so such an item is a
// QR item here but counted stock to the native label printing.
export function isQrItem(item: KindFields): boolean {
  const token = item.qr_token ?? '';
  return Boolean(item.public_url) || token.startsWith('QR-') || token.startsWith('kvl-QR-');
}

export function isDisposed(item: Pick<InventoryItem, 'disposed_at'>): boolean {
  return Boolean(item.disposed_at);
}

export function statusLabel(item: StatusFields): StatusLabel {
  if (isDisposed(item)) return '폐기됨';
  if (isQrItem(item)) return item.outbound_quantity > 0 ? '출고됨' : '보관중';
  if (item.outbound_quantity === 0) return '보관중';
  return remainingQuantity(item) > 0 ? '일부출고' : '전량출고';
}

const STATUS_COLORS: Record<StatusLabel, string> = {
  보관중: '#16a34a',
  출고됨: '#f97316',
  일부출고: '#ca8a04',
  전량출고: '#dc2626',
  폐기됨: '#6b7280',
};

export function statusColor(item: StatusFields): string {
  return STATUS_COLORS[statusLabel(item)];
}

// One rule for every status badge and pill: the colour as text, at 40 % as border, at about 8 %
// as background.
export function statusBadgeStyle(item: StatusFields): {
  color: string;
  borderColor: string;
  background: string;
} {
  const color = statusColor(item);
  return { color, borderColor: `${color}66`, background: `${color}14` };
}

// Stored times are ISO-8601 UTC texts; a date, a date with a time (blank or "T" between them) and
// an optional zone are read, anything else is shown as it stands.
const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/i;

const pad2 = (n: number) => String(n).padStart(2, '0');

export function formatDate(text: string | null | undefined): string {
  if (!text) return '-';
  if (!ISO_DATE_TIME.test(text)) return text;
  const date = new Date(text.replace(' ', 'T'));
  if (Number.isNaN(date.getTime())) return text;
  const hours = date.getHours();
  const period = hours < 12 ? '오전' : '오후';
  const hour12 = hours % 12 === 0 ? 12 : hours % 12;
  return (
    `${String(date.getFullYear()).padStart(4, '0')}. ${pad2(date.getMonth() + 1)}. ` +
    `${pad2(date.getDate())}. ${period} ${pad2(hour12)}:${pad2(date.getMinutes())}`
  );
}

// Trimmed values of all lists in order, each once; the first occurrence keeps its position.
export function mergeUnique(...lists: (readonly string[] | null | undefined)[]): string[] {
  const seen = new Set<string>();
  const merged: string[] = [];
  for (const list of lists) {
    for (const raw of list ?? []) {
      const value = raw.trim();
      if (value === '' || seen.has(value)) continue;
      seen.add(value);
      merged.push(value);
    }
  }
  return merged;
}

// The choices of the detail panel's edit form: the stored presets with the built-in lists after
// them; destinations also offer every department.
export function editPresets(stored: PresetSet | null | undefined): PresetSet {
  const s = stored ?? EMPTY_PRESETS;
  return {
    item_names: mergeUnique(s.item_names, DEFAULT_PRESETS.item_names),
    item_types: mergeUnique(s.item_types, DEFAULT_PRESETS.item_types),
    item_sizes: mergeUnique(s.item_sizes),
    departments: mergeUnique(s.departments, DEFAULT_DEPARTMENTS),
    outbound_targets: mergeUnique(s.outbound_targets, s.departments, DEFAULT_DEPARTMENTS),
  };
}

// ---- History wording (the detail panel's list and the print sheet) ----

export function statusCodeLabel(statusCode: string): '출고' | '폐기' | '보관' {
  switch (statusCode) {
    case 'outbound':
    case '출고':
    case '출고됨':
      return '출고';
    case 'disposed':
    case '폐기':
      return '폐기';
    default:
      return '보관';
  }
}

const HISTORY_EVENT_LABELS: Record<string, string> = {
  created: '등록',
  updated: '수정',
  snapshot: '이력 시작',
  quantity_outbound: '수량 출고',
  quantity_inbound: '수량 입고',
  quantity_counted: '재고조사',
  mobile_update: '모바일 반영',
  disposed: '폐기 처리',
};

const HISTORY_EVENT_COLORS: Record<string, string> = {
  created: '#2563eb',
  updated: '#16a34a',
  quantity_outbound: '#f97316',
  quantity_inbound: '#0891b2',
  mobile_update: '#7c3aed',
  disposed: '#9ca3af',
};

const has = (table: Record<string, string>, key: string) => Object.hasOwn(table, key);

export function historyEventLabel(eventType: string): string {
  return has(HISTORY_EVENT_LABELS, eventType) ? HISTORY_EVENT_LABELS[eventType] : eventType;
}

export function historyEventColor(eventType: string): string {
  return has(HISTORY_EVENT_COLORS, eventType) ? HISTORY_EVENT_COLORS[eventType] : '#64748b';
}

type HistoryFields = Pick<InventoryHistoryEntry, 'event_type' | 'status_code' | 'location_text'>;

// The status word of the entry at `index` of a newest-first list. A QR item's updates carry no
// usable status, so the most recent update reads "보관" and every older one "출고".
export function historyStatusText(entries: readonly HistoryFields[], index: number, isQr: boolean): string {
  const entry = entries[index];
  if (!isQr || entry.event_type !== 'updated') return statusCodeLabel(entry.status_code);
  const latestUpdate = entries.findIndex((e) => e.event_type === 'updated');
  return index === latestUpdate ? '보관' : '출고';
}

// The place an entry moved from: the whole place text of the next older entry, else the item's
// current department.
export function previousLocation(entries: readonly HistoryFields[], index: number, departmentName: string): string {
  const older = entries[index + 1]?.location_text ?? '';
  return older !== '' ? older : departmentName;
}

export const LOCATION_ARROW = '→';
