import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, invoke, openFileDialog, saveFileDialog } from './api';
import type { DisposeInventoryRequest, LabelPrintConfig, NewInventoryRequest, UpdateInventoryStateRequest } from './types';

type HostInvoke = (cmd: string, args?: Record<string, unknown>, options?: unknown) => Promise<unknown>;

let hostInvoke: ReturnType<typeof vi.fn<HostInvoke>>;

beforeEach(() => {
  hostInvoke = vi.fn<HostInvoke>(() => Promise.resolve('reply'));
  vi.stubGlobal('window', { invoke: hostInvoke });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const req: NewInventoryRequest = {
  item_name: '노트북',
  item_type: '전자기기',
  item_size: '',
  department_name: '총무팀',
  is_new: true,
  asset_code: '',
  inbound_quantity: 1,
  outbound_quantity: 0,
  outbound_to: '',
  photo_source_path: '',
  public_base_url: '',
  generate_qr: true,
};
const stateReq: UpdateInventoryStateRequest = {
  qr_token: 'a1b2c3d4e5f60718',
  department_name: '총무팀',
  outbound_to: '',
  outbound_quantity: 0,
  note: '',
};
const disposeReq: DisposeInventoryRequest = { qr_token: 'a1b2c3d4e5f60718', note: '파손' };
const config: LabelPrintConfig = {
  printer_name: '',
  printer_host: '10.0.0.5',
  printer_port: 9100,
  width_mm: 50,
  height_mm: 30,
  copies: 1,
};
const patch = { code_type: 'barcode' };
const token = 'a1b2c3d4e5f60718';

// Every wrapper in the order of the api object: the call, the command and the arguments sent.
const wrapperCases: [keyof typeof api, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['listInventory', () => api.listInventory(), 'get_inventory_list', { filter: {} }],
  ['getInventory', () => api.getInventory(token), 'get_inventory_by_token', { qrToken: token }],
  [
    'getInventoryByAssetCode',
    () => api.getInventoryByAssetCode('QR-000001'),
    'get_inventory_by_asset_code',
    { assetCode: 'QR-000001' },
  ],
  ['getHistory', () => api.getHistory(token), 'get_inventory_history', { qrToken: token }],
  ['createInventory', () => api.createInventory(req), 'create_inventory', { req }],
  ['createInventoryBatch', () => api.createInventoryBatch(req, 25), 'create_inventory_batch', { req, quantity: 25 }],
  ['updateStatus', () => api.updateStatus(stateReq), 'update_inventory_status', { req: stateReq }],
  ['deleteInventory', () => api.deleteInventory(token), 'delete_inventory', { qrToken: token }],
  ['getSettings', () => api.getSettings(), 'get_settings', {}],
  ['updateSettings', () => api.updateSettings(patch), 'update_settings', { patch }],
  ['getQrImageBase64', () => api.getQrImageBase64(token), 'get_qr_image_base64', { qrToken: token }],
  ['regenerateQr', () => api.regenerateQr(token), 'regenerate_qr', { qrToken: token }],
  ['getPlatformInfo', () => api.getPlatformInfo(), 'get_platform_info', {}],
  ['getPhotoBase64', () => api.getPhotoBase64('uploads/a.jpg'), 'get_photo_base64', { photoPath: 'uploads/a.jpg' }],
  ['listPrinters', () => api.listPrinters(), 'list_printers', {}],
  ['printQrLabel', () => api.printQrLabel(token, config), 'print_qr_label', { qrToken: token, config }],
  ['getLabelZpl', () => api.getLabelZpl(token, config), 'get_label_zpl', { qrToken: token, config }],
  ['exportInventoryExcel', () => api.exportInventoryExcel('/tmp/a.xlsx'), 'export_inventory_excel', { path: '/tmp/a.xlsx' }],
  [
    'exportInventoryTemplate',
    () => api.exportInventoryTemplate('/tmp/t.xlsx'),
    'export_inventory_template',
    { path: '/tmp/t.xlsx' },
  ],
  ['importInventoryExcel', () => api.importInventoryExcel('/tmp/i.xls'), 'import_inventory_excel', { path: '/tmp/i.xls' }],
  ['backupDatabase', () => api.backupDatabase('/tmp/b.db'), 'backup_database', { path: '/tmp/b.db' }],
  ['restoreDatabase', () => api.restoreDatabase('/tmp/b.db'), 'restore_database', { path: '/tmp/b.db' }],
  ['clearLocalInventory', () => api.clearLocalInventory(), 'clear_local_inventory', {}],
  ['generateLocalDummyData', () => api.generateLocalDummyData(500), 'generate_local_dummy_data', { count: 500 }],
  ['regenerateAllQrImages', () => api.regenerateAllQrImages(), 'regenerate_all_qr_images', {}],
  ['disposeItem', () => api.disposeItem(disposeReq), 'dispose_inventory_item', { req: disposeReq }],
];

describe('api wrappers', () => {
  it('has the 26 wrappers in order', () => {
    expect(Object.keys(api)).toEqual(wrapperCases.map(([name]) => name));
  });

  it.each(wrapperCases)('%s sends its command with exactly its argument keys', async (_name, call, cmd, args) => {
    await expect(call()).resolves.toBe('reply');
    expect(hostInvoke).toHaveBeenCalledTimes(1);
    // Exactly two arguments: the page never passes the host's options argument.
    expect(hostInvoke.mock.calls[0]).toHaveLength(2);
    const [sentCmd, sentArgs] = hostInvoke.mock.calls[0];
    expect(sentCmd).toBe(cmd);
    expect(sentArgs).toStrictEqual(args);
  });

  it('sends the filter given to listInventory', async () => {
    await api.listInventory({ search: '의자' });
    expect(hostInvoke).toHaveBeenCalledWith('get_inventory_list', { filter: { search: '의자' } });
  });

  const passesFailure = wrapperCases.filter(([name]) => name !== 'getPhotoBase64' && name !== 'listPrinters');

  it.each(passesFailure)('%s rejects with the bare error string', async (_name, call) => {
    hostInvoke.mockImplementation(() => Promise.reject('재고를 찾을 수 없습니다.'));
    const failure = await call().then(
      () => {
        throw new Error('the call resolved');
      },
      (e: unknown) => e,
    );
    expect(typeof failure).toBe('string');
    expect(failure).toBe('재고를 찾을 수 없습니다.');
  });

  it('turns a failed photo read into null', async () => {
    hostInvoke.mockImplementation(() => Promise.reject('IO 오류: permission denied'));
    await expect(api.getPhotoBase64('uploads/x.jpg')).resolves.toBeNull();
  });

  it('passes a missing photo through as null', async () => {
    hostInvoke.mockImplementation(() => Promise.resolve(null));
    await expect(api.getPhotoBase64('uploads/x.jpg')).resolves.toBeNull();
  });

  it('turns a failed printer list into an empty list', async () => {
    hostInvoke.mockImplementation(() => Promise.reject('failed'));
    await expect(api.listPrinters()).resolves.toEqual([]);
  });
});

describe('invoke', () => {
  it('returns the host promise itself and sends an empty object without arguments', () => {
    const pending = Promise.resolve(1);
    hostInvoke.mockImplementation(() => pending);
    expect(invoke('get_settings')).toBe(pending);
    expect(hostInvoke).toHaveBeenCalledWith('get_settings', {});
  });

  it('rejects with the host rejection value unchanged, also for an unknown command', async () => {
    hostInvoke.mockImplementation(() => Promise.reject('Command Get_settings not found'));
    await expect(invoke('Get_settings')).rejects.toBe('Command Get_settings not found');
  });

  it('rejects with a text when there is no host bridge', async () => {
    vi.stubGlobal('window', {});
    const failure = await invoke('get_settings').then(
      () => {
        throw new Error('the call resolved');
      },
      (e: unknown) => e,
    );
    expect(typeof failure).toBe('string');
    await expect(api.listPrinters()).resolves.toEqual([]);
  });
});

describe('file dialogs', () => {
  const dialogCases: [string, typeof openFileDialog, string][] = [
    ['open', openFileDialog, 'dialog:open'],
    ['save', saveFileDialog, 'dialog:save'],
  ];

  it.each(dialogCases)('%s dialog sends its options as the one argument and freezes them', async (_kind, dialog, cmd) => {
    hostInvoke.mockImplementation(() => Promise.resolve('/home/u/a.xlsx'));
    const options = { filters: [{ name: 'Excel', extensions: ['xlsx'] }], defaultPath: 'a.xlsx' };
    await expect(dialog(options)).resolves.toBe('/home/u/a.xlsx');
    expect(hostInvoke).toHaveBeenCalledWith(cmd, { options });
    expect(hostInvoke.mock.calls[0][1]?.options).toBe(options);
    expect(Object.isFrozen(options)).toBe(true);
    expect(() => {
      (options as { defaultPath: string }).defaultPath = 'b.xlsx';
    }).toThrow(TypeError);
  });

  it.each(dialogCases)('%s dialog passes a cancel through as null', async (_kind, dialog) => {
    hostInvoke.mockImplementation(() => Promise.resolve(null));
    await expect(dialog({ multiple: false })).resolves.toBeNull();
  });

  it.each(dialogCases)('%s dialog failure rejects with the host string', async (_kind, dialog) => {
    hostInvoke.mockImplementation(() => Promise.reject('dialog unavailable'));
    await expect(dialog({})).rejects.toBe('dialog unavailable');
  });
});
