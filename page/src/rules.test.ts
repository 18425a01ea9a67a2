import { describe, expect, it } from 'vitest';
import {
  DEFAULT_DEPARTMENTS,
  DEFAULT_PRESETS,
  editPresets,
  formatDate,
  historyEventColor,
  historyEventLabel,
  historyStatusText,
  isQrItem,
  mergeUnique,
  previousLocation,
  remainingQuantity,
  statusBadgeStyle,
  statusCodeLabel,
  statusColor,
  statusLabel,
} from './rules';
import { makeEntry, makeItem } from './test-support';

describe('item kind, quantity and status', () => {
  const cases: {
    name: string;
    item: Parameters<typeof makeItem>[0];
    qr: boolean;
    remaining: number;
    label: string;
    color: string;
  }[] = [
    {
      name: 'stock, nothing out',
      item: { inbound_quantity: 5, outbound_quantity: 0 },
      qr: false,
      remaining: 5,
      label: '보관중',
      color: '#16a34a',
    },
    {
      name: 'stock, some out',
      item: { inbound_quantity: 5, outbound_quantity: 2 },
      qr: false,
      remaining: 3,
      label: '일부출고',
      color: '#ca8a04',
    },
    {
      name: 'stock, all out',
      item: { inbound_quantity: 5, outbound_quantity: 5 },
      qr: false,
      remaining: 0,
      label: '전량출고',
      color: '#dc2626',
    },
    {
      name: 'stock, more out than in',
      item: { inbound_quantity: 3, outbound_quantity: 5 },
      qr: false,
      remaining: 0,
      label: '전량출고',
      color: '#dc2626',
    },
    {
      name: 'stock with nothing in and nothing out',
      item: { inbound_quantity: 0, outbound_quantity: 0 },
      qr: false,
      remaining: 0,
      label: '보관중',
      color: '#16a34a',
    },
    {
      name: 'QR by link, stored',
      item: { public_url: 'corvatile://inventory/x', outbound_quantity: 0 },
      qr: true,
      remaining: 1,
      label: '보관중',
      color: '#16a34a',
    },
    {
      name: 'QR by link, out',
      item: { public_url: 'corvatile://inventory/x', outbound_quantity: 1 },
      qr: true,
      remaining: 0,
      label: '출고됨',
      color: '#f97316',
    },
    {
      name: 'QR by token prefix',
      item: { qr_token: 'QR-000123', outbound_quantity: 0 },
      qr: true,
      remaining: 1,
      label: '보관중',
      color: '#16a34a',
    },
    {
      name: 'QR by legacy prefix',
      item: { qr_token: 'kvl-QR-9', outbound_quantity: 1 },
      qr: true,
      remaining: 0,
      label: '출고됨',
      color: '#f97316',
    },
    {
      name: 'prefix only counts at the start',
      item: { qr_token: 'xQR-1', inbound_quantity: 2, outbound_quantity: 1 },
      qr: false,
      remaining: 1,
      label: '일부출고',
      color: '#ca8a04',
    },
    {
      name: 'lower-case prefix is not QR',
      item: { qr_token: 'qr-1' },
      qr: false,
      remaining: 1,
      label: '보관중',
      color: '#16a34a',
    },
    {
      name: 'disposed stock whatever the quantities',
      item: { inbound_quantity: 5, outbound_quantity: 2, disposed_at: '2025-02-01T00:00:00.000000Z' },
      qr: false,
      remaining: 3,
      label: '폐기됨',
      color: '#6b7280',
    },
    {
      name: 'disposed QR item',
      item: { public_url: 'corvatile://inventory/x', disposed_at: '2025-02-01T00:00:00.000000Z' },
      qr: true,
      remaining: 1,
      label: '폐기됨',
      color: '#6b7280',
    },
    {
      name: 'empty disposal text is not disposed',
      item: { disposed_at: '' },
      qr: false,
      remaining: 1,
      label: '보관중',
      color: '#16a34a',
    },
  ];

  it.each(cases)('$name', ({ item, qr, remaining, label, color }) => {
    const it = makeItem(item);
    expect(isQrItem(it)).toBe(qr);
    expect(remainingQuantity(it)).toBe(remaining);
    expect(statusLabel(it)).toBe(label);
    expect(statusColor(it)).toBe(color);
  });

  it('builds every badge from the status colour with 40 % and 8 % alpha', () => {
    expect(statusBadgeStyle(makeItem({ inbound_quantity: 5, outbound_quantity: 2 }))).toEqual({
      color: '#ca8a04',
      borderColor: '#ca8a0466',
      background: '#ca8a0414',
    });
  });
});

describe('formatDate', () => {
  // The tests run in Korea Standard Time (set in the test configuration).
  const cases: [string | null | undefined, string][] = [
    ['2025-01-05T03:04:05.000000Z', '2025. 01. 05. 오후 12:04'],
    ['2025-01-04T15:30:00.123456Z', '2025. 01. 05. 오전 12:30'],
    ['2025-01-05T00:59:59Z', '2025. 01. 05. 오전 09:59'],
    ['2025-01-05T04:00:00Z', '2025. 01. 05. 오후 01:00'],
    ['2025-12-31T14:59:00Z', '2025. 12. 31. 오후 11:59'],
    ['2025-01-05T03:04:05+09:00', '2025. 01. 05. 오전 03:04'],
    ['', '-'],
    [null, '-'],
    [undefined, '-'],
    ['abc', 'abc'],
    ['1', '1'],
    ['2025-13-45T00:00:00Z', '2025-13-45T00:00:00Z'],
  ];
  it.each(cases)('%s reads %s', (text, shown) => {
    expect(formatDate(text)).toBe(shown);
  });
});

describe('preset lists', () => {
  it('merges trimmed values once, the first occurrence keeping its place', () => {
    expect(mergeUnique([' 총무팀', '자재팀', ''], undefined, ['총무팀', '  ', '영업팀', '자재팀'])).toEqual([
      '총무팀',
      '자재팀',
      '영업팀',
    ]);
    expect(mergeUnique()).toEqual([]);
  });

  it('offers the built-in lists when nothing is stored', () => {
    expect(editPresets(null)).toEqual({
      item_names: [...DEFAULT_PRESETS.item_names],
      item_types: [...DEFAULT_PRESETS.item_types],
      item_sizes: [],
      departments: [...DEFAULT_DEPARTMENTS],
      outbound_targets: [...DEFAULT_DEPARTMENTS],
    });
    expect(DEFAULT_PRESETS.item_names).toHaveLength(11);
    expect(DEFAULT_PRESETS.item_types).toHaveLength(7);
    expect(DEFAULT_DEPARTMENTS).toHaveLength(12);
  });

  it('puts stored values before the built-in ones and offers departments as destinations', () => {
    const presets = editPresets({
      item_names: ['노트북', '캠핑 의자'],
      item_types: [],
      item_sizes: [' L ', 'L', 'M'],
      departments: [' 연구팀', '연구팀', '총무팀'],
      outbound_targets: ['본사 창고'],
    });
    expect(presets.item_names.slice(0, 3)).toEqual(['노트북', '캠핑 의자', '사무용 의자']);
    expect(presets.item_names).toHaveLength(12);
    expect(presets.item_sizes).toEqual(['L', 'M']);
    expect(presets.departments).toEqual(['연구팀', '총무팀', ...DEFAULT_DEPARTMENTS.slice(1)]);
    expect(presets.outbound_targets.slice(0, 3)).toEqual(['본사 창고', '연구팀', '총무팀']);
    expect(presets.outbound_targets).toHaveLength(14);
  });
});

describe('history wording', () => {
  it.each([
    ['outbound', '출고'],
    ['출고', '출고'],
    ['출고됨', '출고'],
    ['disposed', '폐기'],
    ['폐기', '폐기'],
    ['stored', '보관'],
    ['', '보관'],
    ['Outbound', '보관'],
  ])('status code %j reads %s', (code, word) => {
    expect(statusCodeLabel(code)).toBe(word);
  });

  it.each([
    ['created', '등록', '#2563eb'],
    ['updated', '수정', '#16a34a'],
    ['snapshot', '이력 시작', '#64748b'],
    ['quantity_outbound', '수량 출고', '#f97316'],
    ['quantity_inbound', '수량 입고', '#0891b2'],
    ['quantity_counted', '재고조사', '#64748b'],
    ['mobile_update', '모바일 반영', '#7c3aed'],
    ['disposed', '폐기 처리', '#9ca3af'],
    ['moved_somewhere', 'moved_somewhere', '#64748b'],
    ['constructor', 'constructor', '#64748b'],
  ])('event %s reads %s in %s', (event, label, color) => {
    expect(historyEventLabel(event)).toBe(label);
    expect(historyEventColor(event)).toBe(color);
  });

  it("reads a QR item's latest update as stored and older updates as out", () => {
    const entries = [
      makeEntry({ event_type: 'updated', status_code: 'outbound' }),
      makeEntry({ event_type: 'updated', status_code: 'stored' }),
      makeEntry({ event_type: 'created', status_code: 'stored' }),
    ];
    expect(entries.map((_, i) => historyStatusText(entries, i, true))).toEqual(['보관', '출고', '보관']);
    expect(entries.map((_, i) => historyStatusText(entries, i, false))).toEqual(['출고', '보관', '보관']);
  });

  it('takes the previous place from the next older entry, else the department', () => {
    const entries = [
      makeEntry({ location_text: 'A' }),
      makeEntry({ location_text: '' }),
      makeEntry({ location_text: 'A→B' }),
    ];
    expect(previousLocation(entries, 0, 'C')).toBe('C');
    expect(previousLocation(entries, 1, 'C')).toBe('A→B');
    expect(previousLocation(entries, 2, 'C')).toBe('C');
  });
});
