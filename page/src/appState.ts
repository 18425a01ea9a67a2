// The state App holds for more than one screen (item list, dashboard filter, selection, settings
// and their working copy, platform, printers, notices), the values derived from it and the
// handlers that change it. Screens never call each other; every change that concerns more than
// one screen goes through a handler here.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type Dispatch,
  type SetStateAction,
} from 'react';
import { flushSync } from 'react-dom';
import { api } from './api';
import { dubeolsikKeys } from './hangulKeys';
import { errorText, useNotices, type ShowToast } from './notices';
import { remainingQuantity, statusLabel } from './rules';
import type { SectionKey } from './sections';
import type { InventoryItem, PlatformInfo, PresetSet, RuntimeSettings, SettingsPatch } from './types';

// The dashboard's filter; a key counts only when it is present, and it is never an empty text.
export interface DashboardFilter {
  search?: string;
  department?: string;
  item_type?: string;
  status?: string;
}

export interface InventoryStats {
  items: number;
  inbound: number;
  outbound: number;
  remaining: number;
}

// Until the native side answers, a printer is assumed so the label screen offers its list.
export const START_PLATFORM: PlatformInfo = Object.freeze({
  os: 'unknown',
  is_mobile: false,
  has_camera: false,
  has_printer: true,
});

export const PUBLIC_LINK_PREFIX = 'corvatile://inventory/';

// toLowerCase is the locale-independent mapping; the search text is not trimmed.
export function filterItems(items: readonly InventoryItem[], filter: DashboardFilter): InventoryItem[] {
  const search = filter.search ? filter.search.toLowerCase() : '';
  return items.filter(
    (item) =>
      (search === '' ||
        item.item_name.toLowerCase().includes(search) ||
        item.item_type.toLowerCase().includes(search) ||
        item.asset_code.toLowerCase().includes(search)) &&
      (!filter.department || item.department_name === filter.department) &&
      (!filter.item_type || item.item_type === filter.item_type) &&
      (!filter.status || statusLabel(item) === filter.status),
  );
}

// Over the whole list, disposed items included; each remaining share is clamped before adding.
export function inventoryStats(items: readonly InventoryItem[]): InventoryStats {
  const stats = { items: items.length, inbound: 0, outbound: 0, remaining: 0 };
  for (const item of items) {
    stats.inbound += item.inbound_quantity;
    stats.outbound += item.outbound_quantity;
    stats.remaining += remainingQuantity(item);
  }
  return stats;
}

// Distinct non-empty values, sorted by UTF-16 code units (the default sort, no locale collation).
export function distinctSorted(values: Iterable<string>): string[] {
  const set = new Set<string>();
  for (const value of values) if (value) set.add(value);
  return [...set].sort();
}

// The item whose token is `code` as it stands, else the one whose asset code is `code` upper-cased
// (locale-independent), or none.
async function findByCode(code: string): Promise<InventoryItem | null> {
  return (await api.getInventory(code)) ?? (await api.getInventoryByAssetCode(code.toUpperCase()));
}

// The code a scanned or typed text stands for: trimmed, the public link prefix removed once
// (letters compared without case), trimmed again.
export function scannedCode(text: string): string {
  const code = text.trim();
  const hasPrefix = code.slice(0, PUBLIC_LINK_PREFIX.length).toLowerCase() === PUBLIC_LINK_PREFIX;
  return hasPrefix ? code.slice(PUBLIC_LINK_PREFIX.length).trim() : code;
}

export function useAppState() {
  const { toasts, notify } = useNotices();
  const [section, setSection] = useState<SectionKey>('dashboard');
  const inventory = useInventoryList(notify);
  const draft = useSettingsDraft(notify);
  const [platform, setPlatform] = useState<PlatformInfo>(START_PLATFORM);
  const printers = useSettingsPrinterList(platform.has_printer);

  const { onRefresh } = inventory;
  const { onLoaded } = draft;
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    onRefresh();
    api.getSettings().then(onLoaded, () => undefined);
    api.getPlatformInfo().then(setPlatform, () => undefined);
  }, [onRefresh, onLoaded]);

  const { printerList, printerLoading, onRefreshPrinters } = printers;
  const onSectionChange = useCallback(
    (key: SectionKey) => {
      if (key === section) return;
      setSection(key);
      // Entering the label screen loads the printers once while none are known.
      if (key === 'label' && printerList.length === 0 && !printerLoading) onRefreshPrinters();
    },
    [section, printerList.length, printerLoading, onRefreshPrinters],
  );

  const onCreate = useCallback(() => onSectionChange('inventory'), [onSectionChange]);

  return {
    section,
    items: inventory.items,
    filter: inventory.filter,
    filteredItems: inventory.filteredItems,
    selectedItem: inventory.selectedItem,
    departments: inventory.departments,
    itemTypes: inventory.itemTypes,
    stats: inventory.stats,
    settings: draft.settings,
    cfg: draft.cfg,
    platform,
    loading: inventory.loading,
    saving: draft.saving,
    printerList,
    printerLoading,
    toasts,
    notify,
    onSectionChange,
    onCreate,
    onRefresh,
    onFilterChange: inventory.onFilterChange,
    onSelectItem: inventory.onSelectItem,
    onUpdated: inventory.onUpdated,
    onDeleted: inventory.onDeleted,
    onCreated: inventory.onCreated,
    onBatchCreated: inventory.onBatchCreated,
    onLookup: inventory.onLookup,
    onPatch: draft.onPatch,
    onPatchPresets: draft.onPatchPresets,
    onSave: draft.onSave,
    onRefreshPrinters,
  };
}

// The loaded items, the dashboard's filter and the selection, with what is derived from them and
// the handlers every screen's changes come back through.
function useInventoryList(notify: ShowToast) {
  const [items, setItems] = useState<InventoryItem[]>([]);
  const [filter, setFilter] = useState<DashboardFilter>({});
  const [selectedItem, setSelectedItem] = useState<InventoryItem | null>(null);
  // The start-up load counts as a reload from the first frame, and until its reply has come the
  // counts are unknown rather than zero.
  const [loading, setLoading] = useState(true);
  const [listed, setListed] = useState(false);

  const filteredItems = useMemo(() => filterItems(items, filter), [items, filter]);
  const stats = useMemo(() => (listed ? inventoryStats(items) : null), [items, listed]);
  const departments = useMemo(() => distinctSorted(items.map((i) => i.department_name)), [items]);
  const itemTypes = useMemo(() => distinctSorted(items.map((i) => i.item_type)), [items]);

  // Overlapping reloads are not queued: each reply replaces the list, and the first to finish
  // clears the loading flag.
  const onRefresh = useCallback(() => {
    setLoading(true);
    api
      .listInventory()
      .then(
        (list) => {
          setItems(list);
          // A new object even when nothing changed, so the detail panel starts over.
          setSelectedItem((selected) => (selected ? (list.find((i) => i.qr_token === selected.qr_token) ?? null) : null));
        },
        (error: unknown) => notify(`재고 목록을 불러오지 못했습니다: ${errorText(error)}`, 'error'),
      )
      .finally(() => {
        setLoading(false);
        setListed(true);
      });
  }, [notify]);

  const onUpdated = useCallback((item: InventoryItem) => {
    setItems((list) => list.map((i) => (i.qr_token === item.qr_token ? item : i)));
    setSelectedItem(item);
  }, []);

  const onDeleted = useDeletedItems(setItems, setSelectedItem);

  const onCreated = useCallback((item: InventoryItem) => {
    setItems((list) => [item, ...list]);
    setSelectedItem(item);
  }, []);

  const onBatchCreated = useCallback((created: InventoryItem[]) => {
    if (created.length === 0) return;
    setItems((list) => [...created, ...list]);
    setSelectedItem(created[0]);
  }, []);

  const onSelectItem = useCallback((item: InventoryItem | null) => setSelectedItem(item), []);
  const onFilterChange = useCallback((next: DashboardFilter) => setFilter(next), []);

  // Token first, then asset code; the loaded list is never searched. A code that holds Hangul
  // and is found neither way was most likely scanned while the input method stood in Hangul
  // mode, so the keys that typed it are looked up the same two ways. Resolves to none on every
  // failure, after the notice, which shows the code as scanned.
  const onLookup = useCallback(
    async (text: string): Promise<InventoryItem | null> => {
      const code = scannedCode(text);
      if (code === '') return null;
      const keys = dubeolsikKeys(code);
      const keyed = keys === null ? '' : scannedCode(keys);
      let found: InventoryItem | null;
      try {
        found = await findByCode(code);
        if (!found && keyed !== '') found = await findByCode(keyed);
      } catch (error) {
        notify(`조회 실패: ${errorText(error)}`, 'error');
        return null;
      }
      if (!found) {
        notify(`해당 코드의 재고를 찾을 수 없습니다: ${code}`, 'error');
        return null;
      }
      const item = found;
      setSelectedItem(item);
      setItems((list) => (list.some((i) => i.qr_token === item.qr_token) ? list : [item, ...list]));
      return item;
    },
    [notify],
  );

  return {
    items,
    filter,
    filteredItems,
    selectedItem,
    departments,
    itemTypes,
    stats,
    loading,
    onRefresh,
    onFilterChange,
    onSelectItem,
    onUpdated,
    onDeleted,
    onCreated,
    onBatchCreated,
    onLookup,
  };
}

// While deletions keep coming, the list is updated again only after a pause of this many times
// what its last update took, and never sooner than DELETION_MIN_PAUSE_MS: the window's own
// drawing after an update costs it several times what the update itself takes, and the window
// deletes a thousand items in about a second, so a run that short is drawn at its start and end.
const DELETION_PAUSE_FACTOR = 8;
const DELETION_MIN_PAUSE_MS = 2000;
// Deletions that stop coming for this long have ended, and those still waiting are applied.
const DELETION_QUIET_MS = 100;

// Removes deleted items from the list and clears the selection. A bulk deletion reports an item
// every few milliseconds, and drawing a long list again after each would cost more than the
// deletions themselves, and more the longer the list. So a deletion is applied at once only when
// the last update is long enough past; one that comes sooner waits, with any that follow, for
// the end of the pause above or of the deletions, whichever comes first. The page's share of a
// long run stays small whatever the list's length.
function useDeletedItems(
  setItems: Dispatch<SetStateAction<InventoryItem[]>>,
  setSelectedItem: Dispatch<SetStateAction<InventoryItem | null>>,
) {
  const pending = useRef(new Set<string>());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const quietUntil = useRef(0);
  // Takes the waiting deletions out of the list: drawn at once and timed (flushSync), or, from a
  // layout effect, in the render under way.
  const remove = useCallback(
    (drawNow: boolean) => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      const gone = pending.current;
      pending.current = new Set();
      const update = () => {
        setItems((list) => list.filter((i) => !gone.has(i.qr_token)));
        setSelectedItem(null);
      };
      const start = performance.now();
      if (drawNow) flushSync(update);
      else update();
      const end = performance.now();
      quietUntil.current = end + Math.max(DELETION_MIN_PAUSE_MS, DELETION_PAUSE_FACTOR * (end - start));
    },
    [setItems, setSelectedItem],
  );
  const apply = useCallback(() => remove(true), [remove]);
  // Deletions still waiting ride along with any other update of the page (the notice at the end
  // of a bulk deletion), rather than drawing it once more on their own.
  useLayoutEffect(() => {
    if (timer.current !== null) remove(false);
  });
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  return useCallback(
    (qrToken: string) => {
      pending.current.add(qrToken);
      const wait = quietUntil.current - performance.now();
      if (timer.current === null && wait <= 0) {
        apply();
        return;
      }
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(apply, Math.max(0, Math.min(DELETION_QUIET_MS, wait)));
    },
    [apply],
  );
}

// The stored settings and the working copy the settings screens edit until it is saved.
function useSettingsDraft(notify: ShowToast) {
  const [settings, setSettings] = useState<RuntimeSettings | null>(null);
  const [cfg, setCfg] = useState<RuntimeSettings | null>(null);
  const [saving, setSaving] = useState(false);

  const onLoaded = useCallback((reply: RuntimeSettings) => {
    setSettings(reply);
    setCfg(structuredClone(reply));
  }, []);

  const onPatch = useCallback((patch: SettingsPatch) => {
    setCfg((copy) => (copy ? { ...copy, ...patch } : copy));
  }, []);

  const onPatchPresets = useCallback((patch: Partial<PresetSet>) => {
    setCfg((copy) => (copy ? { ...copy, presets: { ...copy.presets, ...patch } } : copy));
  }, []);

  // The whole working copy goes back, so keys no screen shows are kept as stored.
  const onSave = useCallback(() => {
    if (!cfg) return;
    setSaving(true);
    api
      .updateSettings(cfg)
      .then(
        (reply) => {
          onLoaded(reply);
          notify('설정이 저장되었습니다.', 'success');
        },
        (error: unknown) => notify(`설정을 저장하지 못했습니다: ${errorText(error)}`, 'error'),
      )
      .finally(() => setSaving(false));
  }, [cfg, notify, onLoaded]);

  return { settings, cfg, saving, onLoaded, onPatch, onPatchPresets, onSave };
}

// The label settings' list of installed printers, asked for only where the platform has
// printing; a failed list arrives as an empty list, with no notice either way.
function useSettingsPrinterList(hasPrinter: boolean) {
  const [printerList, setPrinterList] = useState<string[]>([]);
  const [printerLoading, setPrinterLoading] = useState(false);
  const onRefreshPrinters = useCallback(() => {
    if (!hasPrinter) return;
    setPrinterLoading(true);
    api
      .listPrinters()
      .then(setPrinterList)
      .finally(() => setPrinterLoading(false));
  }, [hasPrinter]);
  return { printerList, printerLoading, onRefreshPrinters };
}

export type AppState = ReturnType<typeof useAppState>;
