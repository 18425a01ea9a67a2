// The rules of the print dialog's label tab and detail sheet: the label sizes offered, the code
// lines of a label, the document-printer test, the label configuration taken from the saved
// settings, and the history event names of the print sheet.
import type { LabelPrintConfig, RuntimeSettings } from './types';

export interface LabelSizePreset {
  key: string;
  label: string;
  width: number;
  height: number;
}

export const LABEL_SIZE_PRESETS: readonly LabelSizePreset[] = Object.freeze([
  { key: '25x12', label: '25 × 12 mm', width: 25, height: 12 },
  { key: '38x25', label: '38 × 25 mm', width: 38, height: 25 },
  { key: '50x25', label: '50 × 25 mm', width: 50, height: 25 },
  { key: '50x30', label: '50 × 30 mm', width: 50, height: 30 },
  { key: '57x32', label: '57 × 32 mm', width: 57, height: 32 },
  { key: '60x40', label: '60 × 40 mm', width: 60, height: 40 },
  { key: '75x25', label: '75 × 25 mm', width: 75, height: 25 },
  { key: '76x51', label: '76 × 51 mm', width: 76, height: 51 },
  { key: '100x50', label: '100 × 50 mm', width: 100, height: 50 },
  { key: '100x70', label: '100 × 70 mm', width: 100, height: 70 },
  { key: '102x102', label: '102 × 102 mm (정사각)', width: 102, height: 102 },
]);

export function matchingSizePreset(widthMm: number, heightMm: number): LabelSizePreset | undefined {
  return LABEL_SIZE_PRESETS.find((preset) => preset.width === widthMm && preset.height === heightMm);
}

// The size hint under the label preview.
export function labelSizeText(widthMm: number, heightMm: number): string {
  return matchingSizePreset(widthMm, heightMm)?.label ?? `${widthMm} × ${heightMm} mm`;
}

// Legacy asset codes, shown as the short prefix and the last six digits.
const LEGACY_CODE = /^(?:kvl|kvlstone)-QR-(?:\d{6}|\d{8})$/i;
// Longer codes are split after their last "-" so they fit a small label.
const ONE_LINE_MAX = 14;

export function labelCodeLines(code: string, fallback: string): string[] {
  const text = (code || fallback || '-').trim();
  if (LEGACY_CODE.test(text)) return ['kvl-QR-', text.slice(-6)];
  if (text.length > ONE_LINE_MAX && text.includes('-')) {
    const cut = text.lastIndexOf('-') + 1;
    return [text.slice(0, cut), text.slice(cut)];
  }
  return [text];
}

// The fallback code of an item without an asset code.
export function fallbackLabelCode(qrToken: string): string {
  return `QR-${qrToken.slice(0, 6).toUpperCase()}`;
}

const DOCUMENT_PRINTER_WORDS = ['pdf', 'xps', 'onenote', 'document', 'foxit', 'adobe'];

// A printer that makes documents, not labels: it cannot take raw ZPL.
export function isDocumentPrinterName(name: string): boolean {
  const lower = name.toLowerCase();
  return DOCUMENT_PRINTER_WORDS.some((word) => lower.includes(word));
}

// What one print starts from: the saved settings, each key falling back only when it is missing
// (an empty name or a port of 0 in the settings is used as it is).
export function labelConfigFromSettings(settings: RuntimeSettings | null | undefined): LabelPrintConfig {
  const s: Partial<RuntimeSettings> = settings ?? {};
  return {
    printer_name: s.printer_name ?? '',
    printer_host: s.printer_host ?? '',
    printer_port: s.printer_port ?? 9100,
    width_mm: s.label_width_mm ?? 50,
    height_mm: s.label_height_mm ?? 30,
    copies: s.label_copies ?? 1,
  };
}

// Whether the label printer button is on: not while busy, not for a document printer without a
// host, and not without a name or a host (taken as they are: a host of blanks counts as given).
export function canSendLabel(config: LabelPrintConfig, busy: boolean): boolean {
  if (busy) return false;
  if (isDocumentPrinterTarget(config)) return false;
  return config.printer_name !== '' || config.printer_host !== '';
}

export function isDocumentPrinterTarget(config: LabelPrintConfig): boolean {
  return isDocumentPrinterName(config.printer_name) && config.printer_host.trim() === '';
}

// The event names of the print sheet's history table (the detail panel has its own wording).
const PRINT_EVENT_LABELS: Readonly<Record<string, string>> = Object.freeze({
  created: '등록',
  updated: '배치 변경',
  snapshot: '이력 시작',
  quantity_outbound: '출고',
  quantity_inbound: '입고',
  quantity_counted: '재고조사',
  mobile_update: '모바일 반영',
  disposed: '폐기 처리',
});

export function printEventLabel(eventType: string): string {
  return Object.hasOwn(PRINT_EVENT_LABELS, eventType) ? PRINT_EVENT_LABELS[eventType] : eventType;
}
