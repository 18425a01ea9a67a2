// The records that cross the command bridge, in the native side's snake_case field names.

export interface InventoryItem {
  id: number | null;
  item_name: string;
  item_type: string;
  item_size: string;
  department_name: string;
  is_new: boolean;
  asset_code: string;
  inbound_quantity: number;
  outbound_quantity: number;
  outbound_to: string;
  photo_path: string;
  qr_token: string;
  public_url: string;
  created_at: string;
  updated_at: string;
  synced_at: string | null;
  disposed_at: string | null;
}

export interface InventoryHistoryEntry {
  id: number | null;
  qr_token: string;
  event_type: string;
  status_code: string;
  location_text: string;
  note: string;
  quantity_delta: number;
  mobile_change_id: string;
  created_at: string;
}

export interface PresetSet {
  item_names: string[];
  item_types: string[];
  item_sizes: string[];
  departments: string[];
  outbound_targets: string[];
}

export interface RuntimeSettings {
  public_base_url: string;
  sync_api_url: string;
  sync_api_key: string;
  printer_name: string;
  printer_host: string;
  printer_port: number;
  label_width_mm: number;
  label_height_mm: number;
  label_copies: number;
  server_port: number;
  tls_enabled: boolean;
  tls_client_count: number;
  tls_client_cert_password: string;
  presets: PresetSet;
  last_reset_token: string;
  code_type: string;
}

// Every key optional: a missing key leaves the stored value as it is.
export type SettingsPatch = Partial<RuntimeSettings>;

export interface InventoryFilter {
  search?: string;
  department?: string;
  item_type?: string;
  kind?: string;
  status?: string;
}

export interface NewInventoryRequest {
  item_name: string;
  item_type: string;
  item_size: string;
  department_name: string;
  is_new: boolean;
  asset_code: string;
  inbound_quantity: number;
  outbound_quantity: number;
  outbound_to: string;
  photo_source_path: string;
  public_base_url: string;
  generate_qr: boolean;
}

export interface UpdateInventoryStateRequest {
  qr_token: string;
  department_name: string;
  outbound_to: string;
  outbound_quantity: number;
  note: string;
  photo_source_path?: string;
}

export interface DisposeInventoryRequest {
  qr_token: string;
  note: string;
}

export interface LabelPrintConfig {
  printer_name: string;
  printer_host: string;
  printer_port: number;
  width_mm: number;
  height_mm: number;
  copies: number;
}

export interface PlatformInfo {
  has_camera: boolean;
  has_printer: boolean;
  is_mobile: boolean;
  os: string;
}

export interface DatabaseMaintenanceResult {
  success: boolean;
  message: string;
  path: string;
}

export interface ExcelImportResult {
  imported_count: number;
  skipped_count: number;
  errors: string[];
}
