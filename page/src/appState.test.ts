// @vitest-environment jsdom
import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from './api';
import { filterItems, inventoryStats, distinctSorted, scannedCode, useAppState } from './appState';
import { makeItem, makeSettings } from './test-support';
import type { InventoryItem } from './types';

vi.mock('./api', () => ({
  api: {
    listInventory: vi.fn(),
    getSettings: vi.fn(),
    getPlatformInfo: vi.fn(),
    getInventory: vi.fn(),
    getInventoryByAssetCode: vi.fn(),
    updateSettings: vi.fn(),
    listPrinters: vi.fn(),
  },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  mocked.listInventory.mockResolvedValue([]);
  mocked.getSettings.mockResolvedValue(makeSettings());
  mocked.getPlatformInfo.mockResolvedValue({ os: 'windows', is_mobile: false, has_camera: false, has_printer: true });
  mocked.listPrinters.mockResolvedValue([]);
});

afterEach(() => {
  vi.clearAllMocks();
  vi.useRealTimers();
});

async function started(list: InventoryItem[] = []) {
  mocked.listInventory.mockResolvedValueOnce(list);
  const hook = renderHook(() => useAppState());
  await waitFor(() => expect(hook.result.current.cfg).not.toBeNull());
  await waitFor(() => expect(hook.result.current.loading).toBe(false));
  return hook;
}

const messages = (state: ReturnType<typeof useAppState>) => state.toasts.map((t) => [t.type, t.message]);

describe('start-up', () => {
  it('starts on the dashboard with nothing, then issues the three loads at once', async () => {
    let finish: (list: InventoryItem[]) => void = () => undefined;
    mocked.listInventory.mockReturnValueOnce(
      new Promise((resolve) => {
        finish = resolve;
      }),
    );
    const { result } = renderHook(() => useAppState());
    expect(result.current.section).toBe('dashboard');
    expect(result.current.items).toEqual([]);
    expect(result.current.selectedItem).toBeNull();
    expect(result.current.platform.has_printer).toBe(true);
    expect(mocked.listInventory).toHaveBeenCalledTimes(1);
    expect(mocked.getSettings).toHaveBeenCalledTimes(1);
    expect(mocked.getPlatformInfo).toHaveBeenCalledTimes(1);
    expect(result.current.loading).toBe(true);
    const items = [makeItem(), makeItem()];
    await act(async () => finish(items));
    expect(result.current.items).toBe(items);
    expect(result.current.loading).toBe(false);
    expect(result.current.settings).toEqual(makeSettings());
    expect(result.current.cfg).toEqual(result.current.settings);
    expect(result.current.cfg).not.toBe(result.current.settings);
  });

  it('ignores failed settings and platform loads, and reports a failed list load', async () => {
    mocked.listInventory.mockRejectedValueOnce('데이터베이스 오류: locked');
    mocked.getSettings.mockRejectedValueOnce('x');
    mocked.getPlatformInfo.mockRejectedValueOnce('y');
    const { result } = renderHook(() => useAppState());
    await waitFor(() => expect(result.current.toasts).toHaveLength(1));
    expect(messages(result.current)).toEqual([['error', '재고 목록을 불러오지 못했습니다: 데이터베이스 오류: locked']]);
    expect(result.current.settings).toBeNull();
    expect(result.current.cfg).toBeNull();
    expect(result.current.platform.has_printer).toBe(true);
    expect(result.current.loading).toBe(false);
  });
});

describe('full reload', () => {
  it('selects the reloaded object with the same token, or nothing when it is gone', async () => {
    const a = makeItem();
    const b = makeItem();
    const { result } = await started([a, b]);
    act(() => result.current.onSelectItem(b));
    const reloadedB = { ...b };
    mocked.listInventory.mockResolvedValueOnce([reloadedB]);
    await act(async () => result.current.onRefresh());
    expect(result.current.selectedItem).toBe(reloadedB);
    mocked.listInventory.mockResolvedValueOnce([a]);
    await act(async () => result.current.onRefresh());
    expect(result.current.selectedItem).toBeNull();
  });

  it('keeps list and selection when the reload fails', async () => {
    const a = makeItem();
    const { result } = await started([a]);
    act(() => result.current.onSelectItem(a));
    mocked.listInventory.mockRejectedValueOnce('연결 풀 오류: timed out');
    await act(async () => result.current.onRefresh());
    expect(result.current.items).toEqual([a]);
    expect(result.current.selectedItem).toBe(a);
    expect(messages(result.current)).toEqual([['error', '재고 목록을 불러오지 못했습니다: 연결 풀 오류: timed out']]);
  });
});

describe('local list changes', () => {
  it('replaces an updated item in place and selects it; a disposed item stays', async () => {
    const [a, b, c] = [makeItem(), makeItem(), makeItem()];
    const { result } = await started([a, b, c]);
    const disposed = { ...b, disposed_at: '2025-02-01T00:00:00.000000Z' };
    act(() => result.current.onUpdated(disposed));
    expect(result.current.items).toEqual([a, disposed, c]);
    expect(result.current.items[1]).toBe(disposed);
    expect(result.current.selectedItem).toBe(disposed);
  });

  it('removes a deleted item and clears the selection whichever item was selected', async () => {
    const [a, b] = [makeItem(), makeItem()];
    const { result } = await started([a, b]);
    act(() => result.current.onSelectItem(a));
    act(() => result.current.onDeleted(b.qr_token));
    expect(result.current.items).toEqual([a]);
    expect(result.current.selectedItem).toBeNull();
  });

  it('applies deletions that come one after another together after the first, so a bulk run renders seldom', async () => {
    const items = Array.from({ length: 60 }, () => makeItem());
    let renders = 0;
    mocked.listInventory.mockResolvedValueOnce(items);
    const { result } = renderHook(() => {
      renders += 1;
      return useAppState();
    });
    await waitFor(() => expect(result.current.loading).toBe(false));
    act(() => result.current.onSelectItem(items[59]));
    // Each deletion in a task of its own, as the replies of a bulk deletion come.
    act(() => result.current.onDeleted(items[0].qr_token));
    expect(result.current.items).toHaveLength(59);
    renders = 0;
    for (const item of items.slice(1, 30)) await act(async () => result.current.onDeleted(item.qr_token));
    expect(renders).toBeLessThan(5);
    // Those waiting go with the next update of the page, the notice at the end of the run.
    act(() => result.current.notify('29건 삭제 완료', 'success'));
    expect(result.current.items).toEqual(items.slice(30));
    expect(result.current.selectedItem).toBeNull();
    // Or, when nothing else comes, once the deletions have stopped for a moment.
    renders = 0;
    for (const item of items.slice(30, 50)) await act(async () => result.current.onDeleted(item.qr_token));
    await waitFor(() => expect(result.current.items).toEqual(items.slice(50)));
    expect(renders).toBeLessThan(5);
  });

  it('puts created items first, a batch in reply order, and selects the first', async () => {
    const old = makeItem();
    const { result } = await started([old]);
    const single = makeItem();
    act(() => result.current.onCreated(single));
    expect(result.current.items).toEqual([single, old]);
    expect(result.current.selectedItem).toBe(single);
    const batch = [makeItem(), makeItem(), makeItem()];
    act(() => result.current.onBatchCreated(batch));
    expect(result.current.items).toEqual([...batch, single, old]);
    expect(result.current.selectedItem).toBe(batch[0]);
    act(() => result.current.onBatchCreated([]));
    expect(result.current.items).toHaveLength(5);
    expect(result.current.selectedItem).toBe(batch[0]);
  });
});

describe('derived values', () => {
  const items = [
    makeItem({ item_name: 'Winter Coat', item_type: '의류', department_name: '총무팀', asset_code: 'STK-000001' }),
    makeItem({
      item_name: '사무용  의자',
      item_type: '가구',
      department_name: 'IT팀',
      asset_code: 'QR-000002',
      public_url: 'corvatile://inventory/x',
      outbound_quantity: 1,
    }),
    makeItem({
      item_name: '책상',
      item_type: '가구',
      department_name: '',
      asset_code: 'STK-000003',
      inbound_quantity: 3,
      outbound_quantity: 5,
    }),
    makeItem({
      item_name: '모니터',
      item_type: '',
      department_name: '자재팀',
      asset_code: 'STK-000004',
      inbound_quantity: 4,
      outbound_quantity: 1,
    }),
  ];

  it.each([
    ['no condition', {}, [0, 1, 2, 3]],
    ['search is lower-cased, not trimmed', { search: 'WINTER' }, [0]],
    ['search covers the type', { search: '가구' }, [1, 2]],
    ['search covers the asset code', { search: 'qr-0000' }, [1]],
    ['a run of spaces matches only names holding it', { search: '  ' }, [1]],
    ['search does not cover the token', { search: items[0].qr_token }, []],
    ['search does not cover the department', { search: '총무' }, []],
    ['department', { department: 'IT팀' }, [1]],
    ['type', { item_type: '가구' }, [1, 2]],
    ['status', { status: '전량출고' }, [2]],
    ['all conditions together', { item_type: '가구', status: '출고됨' }, [1]],
    ['a department no item has any more', { department: '없는팀' }, []],
  ])('filters: %s', (_name, filter, shown) => {
    expect(filterItems(items, filter)).toEqual(shown.map((i) => items[i]));
  });

  it('counts the whole list, clamping each remaining share', () => {
    expect(inventoryStats(items)).toEqual({ items: 4, inbound: 9, outbound: 7, remaining: 4 });
  });

  it('offers each non-empty value once, sorted by code units', () => {
    expect(distinctSorted(['총무팀', 'IT팀', '', '자재팀', 'IT팀', 'Zeta', 'alpha'])).toEqual([
      'IT팀',
      'Zeta',
      'alpha',
      '자재팀',
      '총무팀',
    ]);
  });

  it('recomputes the shown rows but not the statistics when only the filter changes', async () => {
    const { result } = await started(items);
    const stats = result.current.stats;
    expect(result.current.departments).toEqual(['IT팀', '자재팀', '총무팀']);
    expect(result.current.itemTypes).toEqual(['가구', '의류']);
    act(() => result.current.onFilterChange({ status: '보관중' }));
    expect(result.current.filteredItems).toEqual([items[0]]);
    expect(result.current.stats).toBe(stats);
  });
});

describe('scan lookup', () => {
  it.each([
    ['  corvatile://inventory/ a1b2 ', 'a1b2'],
    ['CORVATILE://Inventory/a1b2', 'a1b2'],
    ['corvatile://inventory/', ''],
    ['  qr-000001 ', 'qr-000001'],
    ['xcorvatile://inventory/a', 'xcorvatile://inventory/a'],
  ])('reads %j as the code %j', (text, code) => {
    expect(scannedCode(text)).toBe(code);
  });

  it('calls nothing for an empty code', async () => {
    const { result } = await started();
    await act(async () => expect(await result.current.onLookup('corvatile://inventory/  ')).toBeNull());
    expect(mocked.getInventory).not.toHaveBeenCalled();
    expect(result.current.toasts).toEqual([]);
  });

  it('tries the asset code upper-cased after the token, and puts an unlisted item first', async () => {
    const listed = makeItem();
    const { result } = await started([listed]);
    const found = makeItem({ asset_code: 'QR-000001' });
    mocked.getInventory.mockResolvedValueOnce(null);
    mocked.getInventoryByAssetCode.mockResolvedValueOnce(found);
    await act(async () => expect(await result.current.onLookup(' qr-000001 ')).toBe(found));
    expect(mocked.getInventory).toHaveBeenCalledWith('qr-000001');
    expect(mocked.getInventoryByAssetCode).toHaveBeenCalledWith('QR-000001');
    expect(result.current.items).toEqual([found, listed]);
    expect(result.current.selectedItem).toBe(found);
  });

  it('selects the fetched object but keeps the listed one for a known token', async () => {
    const listed = makeItem();
    const { result } = await started([listed]);
    const fetched = { ...listed };
    mocked.getInventory.mockResolvedValueOnce(fetched);
    await act(async () => {
      await result.current.onLookup(listed.qr_token);
    });
    expect(mocked.getInventoryByAssetCode).not.toHaveBeenCalled();
    expect(result.current.items[0]).toBe(listed);
    expect(result.current.items).toHaveLength(1);
    expect(result.current.selectedItem).toBe(fetched);
  });

  it('reports a code found by neither step, as typed', async () => {
    const { result } = await started();
    mocked.getInventory.mockResolvedValueOnce(null);
    mocked.getInventoryByAssetCode.mockResolvedValueOnce(null);
    await act(async () => expect(await result.current.onLookup('corvatile://inventory/abc')).toBeNull());
    expect(messages(result.current)).toEqual([['error', '해당 코드의 재고를 찾을 수 없습니다: abc']]);
  });

  // A scan in Hangul mode: the code as typed both ways first, then the keys that typed it.
  describe('of a code typed in Hangul mode', () => {
    const item = makeItem({ qr_token: 'd709852b44229980', asset_code: 'QR-000010' });
    const korean = makeItem({ asset_code: '가구-001' });
    const byToken = (token: string) => Promise.resolve(token === item.qr_token ? item : null);
    const byAssetCode = (code: string) =>
      Promise.resolve(code === item.asset_code ? item : code === korean.asset_code ? korean : null);
    afterEach(() => {
      mocked.getInventory.mockReset();
      mocked.getInventoryByAssetCode.mockReset();
    });

    it.each([
      [
        'an asset code typed with Shift',
        'ㅃㄲ-000010',
        item,
        ['token ㅃㄲ-000010', 'asset ㅃㄲ-000010', 'token QR-000010', 'asset QR-000010'],
      ],
      [
        'an asset code typed without Shift',
        'ㅂㄱ-000010',
        item,
        ['token ㅂㄱ-000010', 'asset ㅂㄱ-000010', 'token qr-000010', 'asset QR-000010'],
      ],
      [
        'a token',
        'ㅇ709852ㅠ44229980',
        item,
        ['token ㅇ709852ㅠ44229980', 'asset ㅇ709852ㅠ44229980', 'token d709852b44229980'],
      ],
      [
        'a token in a public link',
        '책ㅍㅁ샤ㅣㄷ://ㅑㅜㅍ두새교/ㅇ709852ㅠ44229980',
        item,
        [
          'token 책ㅍㅁ샤ㅣㄷ://ㅑㅜㅍ두새교/ㅇ709852ㅠ44229980',
          'asset 책ㅍㅁ샤ㅣㄷ://ㅑㅜㅍ두새교/ㅇ709852ㅠ44229980',
          'token d709852b44229980',
        ],
      ],
      ['a Korean asset code typed on purpose', '가구-001', korean, ['token 가구-001', 'asset 가구-001']],
      ['a code that no key typed', '가ㆍ', null, ['token 가ㆍ', 'asset 가ㆍ']],
      ['a code of no item', 'ㅂ-1', null, ['token ㅂ-1', 'asset ㅂ-1', 'token q-1', 'asset Q-1']],
    ])('%s: %j', async (_what, scanned, expected, calls) => {
      const { result } = await started();
      const seen: string[] = [];
      mocked.getInventory.mockImplementation((token) => (seen.push(`token ${token}`), byToken(token)));
      mocked.getInventoryByAssetCode.mockImplementation((code) => (seen.push(`asset ${code}`), byAssetCode(code)));
      await act(async () => expect(await result.current.onLookup(scanned)).toBe(expected));
      expect(seen).toEqual(calls);
      expect(result.current.selectedItem).toBe(expected);
      expect(messages(result.current)).toEqual(
        expected ? [] : [['error', `해당 코드의 재고를 찾을 수 없습니다: ${scanned}`]],
      );
    });

    it('stops at a failing lookup of the keys', async () => {
      const { result } = await started();
      mocked.getInventory.mockResolvedValueOnce(null).mockRejectedValueOnce('연결 풀 오류: timed out');
      mocked.getInventoryByAssetCode.mockResolvedValueOnce(null);
      await act(async () => expect(await result.current.onLookup('ㅃㄲ-000010')).toBeNull());
      expect(mocked.getInventory.mock.calls).toEqual([['ㅃㄲ-000010'], ['QR-000010']]);
      expect(mocked.getInventoryByAssetCode).toHaveBeenCalledTimes(1);
      expect(messages(result.current)).toEqual([['error', '조회 실패: 연결 풀 오류: timed out']]);
    });
  });

  it('stops at a failing token step', async () => {
    const { result } = await started();
    mocked.getInventory.mockRejectedValueOnce('연결 풀 오류: timed out');
    await act(async () => expect(await result.current.onLookup('abc')).toBeNull());
    expect(mocked.getInventoryByAssetCode).not.toHaveBeenCalled();
    expect(messages(result.current)).toEqual([['error', '조회 실패: 연결 풀 오류: timed out']]);
    expect(result.current.selectedItem).toBeNull();
  });
});

describe('settings working copy', () => {
  it('does nothing without a working copy', async () => {
    mocked.getSettings.mockRejectedValueOnce('x');
    const { result } = renderHook(() => useAppState());
    await waitFor(() => expect(result.current.loading).toBe(false));
    act(() => result.current.onPatch({ printer_host: '10.0.0.5' }));
    act(() => result.current.onPatchPresets({ departments: ['A'] }));
    act(() => result.current.onSave());
    expect(result.current.cfg).toBeNull();
    expect(mocked.updateSettings).not.toHaveBeenCalled();
  });

  it('sends the whole working copy and replaces it by a copy of the reply', async () => {
    const { result } = await started();
    act(() => result.current.onPatch({ printer_host: '10.0.0.5', printer_port: 6101 }));
    act(() => result.current.onPatchPresets({ departments: ['연구팀'] }));
    expect(result.current.settings?.printer_host).toBe('');
    const sent = {
      ...makeSettings(),
      printer_host: '10.0.0.5',
      printer_port: 6101,
      presets: { ...makeSettings().presets, departments: ['연구팀'] },
    };
    expect(result.current.cfg).toEqual(sent);
    const reply = makeSettings({ printer_host: '10.0.0.5', printer_port: 6101 });
    mocked.updateSettings.mockResolvedValueOnce(reply);
    act(() => result.current.onSave());
    expect(result.current.saving).toBe(true);
    expect(mocked.updateSettings).toHaveBeenCalledWith(sent);
    await waitFor(() => expect(result.current.saving).toBe(false));
    expect(result.current.settings).toBe(reply);
    expect(result.current.cfg).toEqual(reply);
    expect(result.current.cfg).not.toBe(reply);
    expect(messages(result.current)).toEqual([['success', '설정이 저장되었습니다.']]);
  });

  it('keeps the edits when the save fails', async () => {
    const { result } = await started();
    act(() => result.current.onPatch({ label_copies: -1 }));
    mocked.updateSettings.mockRejectedValueOnce('JSON 직렬화 오류: invalid value');
    await act(async () => result.current.onSave());
    await waitFor(() => expect(result.current.saving).toBe(false));
    expect(result.current.cfg?.label_copies).toBe(-1);
    expect(result.current.settings?.label_copies).toBe(1);
    expect(messages(result.current)).toEqual([['error', '설정을 저장하지 못했습니다: JSON 직렬화 오류: invalid value']]);
  });
});

describe('navigation and printers', () => {
  it('loads the printers once on entering the label section while the list is empty', async () => {
    const { result } = await started();
    act(() => result.current.onSectionChange('label'));
    expect(result.current.section).toBe('label');
    expect(mocked.listPrinters).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(result.current.printerLoading).toBe(false));
    act(() => result.current.onSectionChange('dashboard'));
    act(() => result.current.onSectionChange('label'));
    expect(mocked.listPrinters).toHaveBeenCalledTimes(2);
    await waitFor(() => expect(result.current.printerLoading).toBe(false));
    mocked.listPrinters.mockResolvedValueOnce(['ZDesigner ZD421']);
    act(() => result.current.onRefreshPrinters());
    await waitFor(() => expect(result.current.printerList).toEqual(['ZDesigner ZD421']));
    act(() => result.current.onSectionChange('guide'));
    act(() => result.current.onSectionChange('label'));
    expect(mocked.listPrinters).toHaveBeenCalledTimes(3);
  });

  it('never loads printers on a computer without them', async () => {
    mocked.getPlatformInfo.mockResolvedValueOnce({ os: 'linux', is_mobile: false, has_camera: false, has_printer: false });
    const { result } = await started();
    await waitFor(() => expect(result.current.platform.has_printer).toBe(false));
    act(() => result.current.onSectionChange('label'));
    act(() => result.current.onRefreshPrinters());
    expect(mocked.listPrinters).not.toHaveBeenCalled();
  });

  it('goes to the entry section on create, and keeps the list and selection across sections', async () => {
    const a = makeItem();
    const { result } = await started([a]);
    act(() => result.current.onSelectItem(a));
    act(() => result.current.onFilterChange({ search: 'x' }));
    act(() => result.current.onCreate());
    expect(result.current.section).toBe('inventory');
    expect(result.current.selectedItem).toBe(a);
    expect(result.current.filter).toEqual({ search: 'x' });
  });
});

describe('notices', () => {
  it('adds notices in order, defaulting to info, and drops each 5 s after it was added', async () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useAppState());
    await act(async () => undefined);
    const notify = result.current.notify;
    act(() => notify('하나'));
    act(() => vi.advanceTimersByTime(300));
    act(() => notify('둘', 'success'));
    act(() => vi.advanceTimersByTime(300));
    act(() => notify('셋', 'error'));
    expect(messages(result.current)).toEqual([
      ['info', '하나'],
      ['success', '둘'],
      ['error', '셋'],
    ]);
    act(() => vi.advanceTimersByTime(4400));
    expect(messages(result.current)).toEqual([
      ['success', '둘'],
      ['error', '셋'],
    ]);
    act(() => vi.advanceTimersByTime(300));
    expect(messages(result.current)).toEqual([['error', '셋']]);
    act(() => vi.advanceTimersByTime(300));
    expect(result.current.toasts).toEqual([]);
    expect(result.current.notify).toBe(notify);
  });
});
