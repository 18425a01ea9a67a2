// Records for the page's tests: an item or history entry with plain defaults and the given fields.
import { vi } from 'vitest';
import type { InventoryHistoryEntry, InventoryItem, RuntimeSettings } from './types';

let nextToken = 1;
let nextEntryId = 1;

export function makeItem(fields: Partial<InventoryItem> = {}): InventoryItem {
  const token = (nextToken++).toString(16).padStart(16, '0');
  return {
    id: 1,
    item_name: '사무용 의자',
    item_type: '가구',
    item_size: '',
    department_name: '총무팀',
    is_new: true,
    asset_code: 'STK-000001',
    inbound_quantity: 1,
    outbound_quantity: 0,
    outbound_to: '',
    photo_path: '',
    qr_token: token,
    public_url: '',
    created_at: '2025-01-05T03:04:05.000000Z',
    updated_at: '2025-01-05T03:04:05.000000Z',
    synced_at: null,
    disposed_at: null,
    ...fields,
  };
}

// Each entry has an id of its own, as the history store gives them.
export function makeEntry(fields: Partial<InventoryHistoryEntry> = {}): InventoryHistoryEntry {
  return {
    id: nextEntryId++,
    qr_token: 'a1b2c3d4e5f60718',
    event_type: 'created',
    status_code: 'stored',
    location_text: '총무팀',
    note: '',
    quantity_delta: 0,
    mobile_change_id: '',
    created_at: '2025-01-05T03:04:05.000000Z',
    ...fields,
  };
}

export function makeSettings(fields: Partial<RuntimeSettings> = {}): RuntimeSettings {
  return {
    public_base_url: '',
    sync_api_url: '',
    sync_api_key: '',
    printer_name: 'ZDesigner ZD421',
    printer_host: '',
    printer_port: 9100,
    label_width_mm: 50,
    label_height_mm: 30,
    label_copies: 1,
    server_port: 8787,
    tls_enabled: false,
    tls_client_count: 0,
    tls_client_cert_password: '',
    presets: { item_names: [], item_types: [], item_sizes: [], departments: [], outbound_targets: [] },
    last_reset_token: '',
    code_type: 'qr',
    ...fields,
  };
}

// jsdom draws no canvas: measured texts are `perChar` pixels a character, in every font.
export function fakeTextWidths(perChar = 7) {
  const context = { font: '', measureText: (text: string) => ({ width: text.length * perChar }) };
  return vi
    .spyOn(HTMLCanvasElement.prototype, 'getContext')
    .mockImplementation(() => context as unknown as CanvasRenderingContext2D);
}

// jsdom neither decodes pictures nor has HTMLImageElement.decode, which a label print waits for:
// `decode` stands in for it until the returned function puts things back.
export function stubPictureDecode(decode: () => Promise<void> = () => Promise.resolve()): () => void {
  const prototype = HTMLImageElement.prototype as { decode?: () => Promise<void> };
  const before = prototype.decode;
  prototype.decode = decode;
  return () => {
    prototype.decode = before;
  };
}
