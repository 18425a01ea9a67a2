// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeSettings } from '../test-support';
import type { PlatformInfo, RuntimeSettings, SettingsPatch } from '../types';
import { LabelSettingsPage } from './LabelSettingsPage';

afterEach(cleanup);

const PLATFORM: PlatformInfo = { os: 'windows', is_mobile: false, has_camera: false, has_printer: true };

function Harness({
  initial,
  printers = [],
  onPatch = () => undefined,
  platform = PLATFORM,
  printerLoading = false,
  saving = false,
  onSave = () => undefined,
  onRefreshPrinters = () => undefined,
}: {
  initial: RuntimeSettings;
  printers?: string[];
  onPatch?: (patch: SettingsPatch) => void;
  platform?: PlatformInfo;
  printerLoading?: boolean;
  saving?: boolean;
  onSave?: () => void;
  onRefreshPrinters?: () => void;
}) {
  const [cfg, setCfg] = useState(initial);
  return (
    <LabelSettingsPage
      cfg={cfg}
      platform={platform}
      printerList={printers}
      printerLoading={printerLoading}
      saving={saving}
      onSave={onSave}
      onRefreshPrinters={onRefreshPrinters}
      onPatch={(patch) => {
        onPatch(patch);
        setCfg((c) => ({ ...c, ...patch }));
      }}
    />
  );
}

const select = () => screen.getByLabelText('프린터') as HTMLSelectElement;
const options = () => Array.from(select().options).map((o) => [o.value, o.text]);
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

describe('LabelSettingsPage', () => {
  it('shows only the loading panel without a working copy', () => {
    render(
      <LabelSettingsPage
        cfg={null}
        platform={PLATFORM}
        printerList={[]}
        printerLoading={false}
        saving={false}
        onPatch={vi.fn()}
        onSave={vi.fn()}
        onRefreshPrinters={vi.fn()}
      />,
    );
    expect(screen.getByText('프린터 설정')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '설정 저장' })).toBeNull();
  });

  it('a stored printer that is not installed gets its own entry; choosing "프린터 선택" drops it', () => {
    const onPatch = vi.fn();
    render(<Harness initial={makeSettings({ printer_name: 'ZD-421T' })} printers={['Office', 'PDF']} onPatch={onPatch} />);
    expect(options()).toEqual([
      ['', '프린터 선택'],
      ['Office', 'Office'],
      ['PDF', 'PDF'],
      ['ZD-421T', 'ZD-421T (현재 설정)'],
    ]);
    expect(select().value).toBe('ZD-421T');
    fireEvent.change(select(), { target: { value: '' } });
    expect(onPatch).toHaveBeenLastCalledWith({ printer_name: '' });
    expect(options()).toHaveLength(3);
  });

  it('a listed printer is selected without a " (현재 설정)" entry', () => {
    render(<Harness initial={makeSettings({ printer_name: 'Office' })} printers={['Office']} />);
    expect(options()).toEqual([
      ['', '프린터 선택'],
      ['Office', 'Office'],
    ]);
    expect(select().value).toBe('Office');
  });

  it.each([
    ['qr', '▣ QR 코드'],
    ['barcode', '||||| 바코드 (Code128)'],
    ['code39', '▣ QR 코드'],
  ])('code type %s shows %s as chosen; clicks write the two values', (codeType, chosen) => {
    const onPatch = vi.fn();
    render(<Harness initial={makeSettings({ code_type: codeType })} onPatch={onPatch} />);
    const pressed = screen.getAllByRole('button', { pressed: true });
    expect(pressed.map((b) => [b.textContent, b.className])).toEqual([[chosen, 'btn btn-primary']]);
    expect(onPatch).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '||||| 바코드 (Code128)' }));
    fireEvent.click(screen.getByRole('button', { name: '▣ QR 코드' }));
    expect(onPatch.mock.calls).toEqual([[{ code_type: 'barcode' }], [{ code_type: 'qr' }]]);
  });

  it('number fields write the number of their text, 0 when empty, without clamping; the host untrimmed', () => {
    const onPatch = vi.fn();
    render(<Harness initial={makeSettings()} onPatch={onPatch} />);
    fireEvent.change(field('포트'), { target: { value: '' } });
    expect(field('포트').value).toBe('0');
    fireEvent.change(field('포트'), { target: { value: '70000' } });
    fireEvent.change(field('폭(mm)'), { target: { value: '55.5' } });
    fireEvent.change(field('높이(mm)'), { target: { value: '-3' } });
    fireEvent.change(field('매수'), { target: { value: '0' } });
    fireEvent.change(field('IP 주소'), { target: { value: ' 10.0.0.7 ' } });
    expect(onPatch.mock.calls).toEqual([
      [{ printer_port: 0 }],
      [{ printer_port: 70000 }],
      [{ label_width_mm: 55.5 }],
      [{ label_height_mm: -3 }],
      [{ label_copies: 0 }],
      [{ printer_host: ' 10.0.0.7 ' }],
    ]);
  });

  // While the field has the focus it keeps what was typed; once the focus leaves it shows what
  // the working copy holds.
  it.each([
    ['-2', -2, '-2'],
    ['-0', 0, '0'],
    ['', 0, '0'],
    ['007', 7, '7'],
    ['1.5', 1.5, '1.5'],
  ])('매수 typed %j in the focused field writes %d, and shows %j once the focus left', (typed, written, shown) => {
    const onPatch = vi.fn();
    render(<Harness initial={makeSettings({ label_copies: 4 })} onPatch={onPatch} />);
    field('매수').focus();
    fireEvent.change(field('매수'), { target: { value: typed } });
    expect(field('매수').value).toBe(typed);
    expect(onPatch.mock.calls).toEqual([[{ label_copies: written }]]);
    fireEvent.blur(field('매수'));
    expect(field('매수').value).toBe(shown);
  });

  it('the printer controls are off while loading or without a printer; 갱신 and save call App', () => {
    const onRefreshPrinters = vi.fn();
    const onSave = vi.fn();
    const { rerender } = render(<Harness initial={makeSettings()} onRefreshPrinters={onRefreshPrinters} onSave={onSave} />);
    fireEvent.click(screen.getByRole('button', { name: '갱신' }));
    fireEvent.click(screen.getByRole('button', { name: '설정 저장' }));
    expect(onRefreshPrinters).toHaveBeenCalledTimes(1);
    expect(onSave).toHaveBeenCalledTimes(1);
    rerender(<Harness initial={makeSettings()} printerLoading saving />);
    expect(select().disabled).toBe(true);
    expect((screen.getByRole('button', { name: '갱신' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: '저장 중...' }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<Harness initial={makeSettings()} platform={{ ...PLATFORM, has_printer: false }} />);
    expect(select().disabled).toBe(true);
  });
});
