// The command bridge: the only module of the page that calls the host's `invoke`. Components reach
// the native side through the `api` wrappers and the two dialog functions below, never directly.
//
// What the page needs of the host (the desktop window and the test bridge provide the same):
//
//   window.invoke(cmd: string, args: object): Promise<unknown>
//     Runs one command with its named arguments. Resolves to the JSON reply as page values;
//     rejects with the failure as a bare string (the native error's display text), never an
//     Error object. The page never passes a third argument.
//
//   File dialogs are host commands called through the same `invoke`, with one argument `options`:
//     invoke('dialog:open', { options }) -> the chosen file's path (string), or null on cancel
//     invoke('dialog:save', { options }) -> the chosen path (string), or null on cancel
//   options: {
//     multiple?: boolean,                                  // open only; the page always sends false
//     filters?: { name: string, extensions: string[] }[],  // caption, extensions without dots
//     defaultPath?: string,                                // save only; the suggested file name
//   }
//   A dialog that cannot be shown rejects with a string, like any other failed call.
import type {
  DatabaseMaintenanceResult,
  DisposeInventoryRequest,
  ExcelImportResult,
  InventoryFilter,
  InventoryHistoryEntry,
  InventoryItem,
  LabelPrintConfig,
  NewInventoryRequest,
  PlatformInfo,
  RuntimeSettings,
  SettingsPatch,
  UpdateInventoryStateRequest,
} from './types';

export type InvokeArgs = Record<string, unknown>;

declare global {
  interface Window {
    invoke(cmd: string, args?: InvokeArgs, options?: unknown): Promise<unknown>;
  }
}

export const OPEN_DIALOG_COMMAND = 'dialog:open';
export const SAVE_DIALOG_COMMAND = 'dialog:save';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// Hands the call to the host and returns its promise as it is: a failure reaches the caller
// unchanged, so each screen decides what to show.
// A host that cannot take the call at all (no bridge, a throwing bridge) fails the same way, as a
// rejected text, so no screen breaks on it.
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return window.invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(String(error));
  }
}

// The options are frozen so that a caller cannot change them while the dialog is open.
function callDialog(cmd: string, options: DialogOptions | undefined): Promise<string | null> {
  if (typeof options === 'object' && options !== null) Object.freeze(options);
  return invoke<string | null>(cmd, { options });
}

// The chosen file's path, or a value that is not a string when the user cancels.
export function openFileDialog(options?: DialogOptions): Promise<string | null> {
  return callDialog(OPEN_DIALOG_COMMAND, options);
}

// The chosen path, or a falsy value when the user cancels.
export function saveFileDialog(options?: DialogOptions): Promise<string | null> {
  return callDialog(SAVE_DIALOG_COMMAND, options);
}

export const api = {
  listInventory: (filter: InventoryFilter = {}) => invoke<InventoryItem[]>('get_inventory_list', { filter }),
  getInventory: (qrToken: string) => invoke<InventoryItem | null>('get_inventory_by_token', { qrToken }),
  getInventoryByAssetCode: (assetCode: string) => invoke<InventoryItem | null>('get_inventory_by_asset_code', { assetCode }),
  getHistory: (qrToken: string) => invoke<InventoryHistoryEntry[]>('get_inventory_history', { qrToken }),
  createInventory: (req: NewInventoryRequest) => invoke<InventoryItem>('create_inventory', { req }),
  createInventoryBatch: (req: NewInventoryRequest, quantity: number) =>
    invoke<InventoryItem[]>('create_inventory_batch', { req, quantity }),
  updateStatus: (req: UpdateInventoryStateRequest) => invoke<InventoryItem>('update_inventory_status', { req }),
  deleteInventory: (qrToken: string) => invoke<null>('delete_inventory', { qrToken }),
  getSettings: () => invoke<RuntimeSettings>('get_settings'),
  updateSettings: (patch: SettingsPatch) => invoke<RuntimeSettings>('update_settings', { patch }),
  getQrImageBase64: (qrToken: string) => invoke<string>('get_qr_image_base64', { qrToken }),
  regenerateQr: (qrToken: string) => invoke<string>('regenerate_qr', { qrToken }),
  getPlatformInfo: () => invoke<PlatformInfo>('get_platform_info'),
  // A photo that cannot be read shows as no photo, the same as one that does not exist.
  getPhotoBase64: (photoPath: string) => invoke<string | null>('get_photo_base64', { photoPath }).catch(() => null),
  // A printer list that cannot be read shows as no printers installed.
  listPrinters: () => invoke<string[]>('list_printers').catch((): string[] => []),
  printQrLabel: (qrToken: string, config: LabelPrintConfig) => invoke<string>('print_qr_label', { qrToken, config }),
  getLabelZpl: (qrToken: string, config: LabelPrintConfig) => invoke<string>('get_label_zpl', { qrToken, config }),
  exportInventoryExcel: (path: string) => invoke<string>('export_inventory_excel', { path }),
  exportInventoryTemplate: (path: string) => invoke<string>('export_inventory_template', { path }),
  importInventoryExcel: (path: string) => invoke<ExcelImportResult>('import_inventory_excel', { path }),
  backupDatabase: (path: string) => invoke<DatabaseMaintenanceResult>('backup_database', { path }),
  restoreDatabase: (path: string) => invoke<DatabaseMaintenanceResult>('restore_database', { path }),
  clearLocalInventory: () => invoke<DatabaseMaintenanceResult>('clear_local_inventory'),
  generateLocalDummyData: (count: number) => invoke<DatabaseMaintenanceResult>('generate_local_dummy_data', { count }),
  regenerateAllQrImages: () => invoke<DatabaseMaintenanceResult>('regenerate_all_qr_images'),
  disposeItem: (req: DisposeInventoryRequest) => invoke<InventoryItem>('dispose_inventory_item', { req }),
};
