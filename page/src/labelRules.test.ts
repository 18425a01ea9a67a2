import { describe, expect, it } from 'vitest';
import {
  canSendLabel,
  fallbackLabelCode,
  isDocumentPrinterName,
  labelCodeLines,
  labelConfigFromSettings,
  labelSizeText,
  matchingSizePreset,
  printEventLabel,
} from './labelRules';
import type { LabelPrintConfig, RuntimeSettings } from './types';

describe('labelCodeLines', () => {
  it.each([
    ['kvl-QR-12345678', ['kvl-QR-', '345678']],
    ['KVLSTONE-QR-123456', ['kvl-QR-', '123456']],
    ['kvlStone-qr-654321', ['kvl-QR-', '654321']],
    ['kvl-QR-1234567', ['kvl-QR-1234567']], // seven digits, 14 characters: one line
    ['ABC-DEF-GHIJKLMN', ['ABC-DEF-', 'GHIJKLMN']], // 16 characters, split after the last "-"
    ['ABCDEFGHIJKLMNO', ['ABCDEFGHIJKLMNO']], // 15 characters without "-"
    ['LONG-CODE-ENDS-', ['LONG-CODE-ENDS-', '']],
    ['QR-000001', ['QR-000001']],
    ['QR-12345678', ['QR-12345678']], // the native label shortens this; the page does not
    ['  STK-000042  ', ['STK-000042']],
  ])('%j gives %j', (code, lines) => {
    expect(labelCodeLines(code, 'QR-FALLBK')).toEqual(lines);
  });

  it('an empty code uses the fallback of the token, and "-" without one', () => {
    expect(labelCodeLines('', fallbackLabelCode('a1b2c3d4e5f60718'))).toEqual(['QR-A1B2C3']);
    expect(labelCodeLines('', '')).toEqual(['-']);
  });
});

describe('isDocumentPrinterName', () => {
  it.each([
    ['Microsoft Print to PDF', true],
    ['microsoft xps document writer', true],
    ['OneNote (Desktop)', true],
    ['Foxit Reader', true],
    ['ADOBE pdf', true],
    ['ZD-421T(203dpi) 지브라 ZD421T 바코드프린터', false],
    ['', false],
  ])('%j -> %s', (name, expected) => {
    expect(isDocumentPrinterName(name)).toBe(expected);
  });
});

const config = (over: Partial<LabelPrintConfig>): LabelPrintConfig => ({
  printer_name: '',
  printer_host: '',
  printer_port: 9100,
  width_mm: 50,
  height_mm: 30,
  copies: 1,
  ...over,
});

describe('canSendLabel', () => {
  it.each([
    [{}, false, false], // neither name nor host
    [{ printer_name: 'ZD421' }, false, true],
    [{ printer_name: 'ZD421' }, true, false], // busy
    [{ printer_name: 'Microsoft Print to PDF' }, false, false],
    [{ printer_name: 'Microsoft Print to PDF', printer_host: '   ' }, false, false],
    [{ printer_name: 'Microsoft Print to PDF', printer_host: '10.0.0.9' }, false, true],
    [{ printer_host: '   ' }, false, true], // blanks count as a host here; the command refuses
  ])('%j busy=%s -> %s', (over, busy, expected) => {
    expect(canSendLabel(config(over), busy)).toBe(expected);
  });
});

describe('labelConfigFromSettings', () => {
  it('uses its own defaults without settings', () => {
    expect(labelConfigFromSettings(null)).toEqual({
      printer_name: '',
      printer_host: '',
      printer_port: 9100,
      width_mm: 50,
      height_mm: 30,
      copies: 1,
    });
  });

  it('keeps the six keys in order and takes empty or zero values as they are', () => {
    const settings = {
      printer_name: '',
      printer_host: ' 10.0.0.5 ',
      printer_port: 0,
      label_width_mm: 55.5,
      label_height_mm: 35,
      label_copies: 3,
    } as RuntimeSettings;
    const picked = labelConfigFromSettings(settings);
    expect(Object.keys(picked)).toEqual(['printer_name', 'printer_host', 'printer_port', 'width_mm', 'height_mm', 'copies']);
    expect(picked).toEqual({
      printer_name: '',
      printer_host: ' 10.0.0.5 ',
      printer_port: 0,
      width_mm: 55.5,
      height_mm: 35,
      copies: 3,
    });
  });

  it('falls back per key when a value is null or missing', () => {
    const settings = { printer_name: 'ZD', printer_port: null } as unknown as RuntimeSettings;
    expect(labelConfigFromSettings(settings)).toMatchObject({
      printer_name: 'ZD',
      printer_port: 9100,
      width_mm: 50,
      copies: 1,
    });
  });
});

describe('label sizes and event names', () => {
  it('matches presets by exact size and describes other sizes', () => {
    expect(matchingSizePreset(50, 30)?.key).toBe('50x30');
    expect(matchingSizePreset(30, 50)).toBeUndefined();
    expect(labelSizeText(102, 102)).toBe('102 × 102 mm (정사각)');
    expect(labelSizeText(55, 35)).toBe('55 × 35 mm');
  });

  it.each([
    ['created', '등록'],
    ['updated', '배치 변경'],
    ['snapshot', '이력 시작'],
    ['quantity_outbound', '출고'],
    ['quantity_inbound', '입고'],
    ['quantity_counted', '재고조사'],
    ['mobile_update', '모바일 반영'],
    ['disposed', '폐기 처리'],
    ['something_else', 'something_else'],
    ['toString', 'toString'],
  ])('%s reads %s', (event, label) => {
    expect(printEventLabel(event)).toBe(label);
  });
});
