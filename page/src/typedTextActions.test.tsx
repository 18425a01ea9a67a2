// @vitest-environment jsdom
// Every action that reads typed text, clicked while an input method's last syllable is due: the
// window takes the syllable out of the field at the press and the commit puts it back after the
// click. Each action must send the whole text.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from './api';
import { DetailPanel } from './components/DetailPanel';
import { PrintModal } from './components/PrintModal';
import { editPresets } from './rules';
import { EntryPage } from './screens/EntryPage';
import { LabelSettingsPage } from './screens/LabelSettingsPage';
import { PresetsPage } from './screens/PresetsPage';
import { ScanPage } from './screens/ScanPage';
import { makeItem, makeSettings } from './test-support';
import type { PresetSet, RuntimeSettings } from './types';

vi.mock('./api', () => ({
  api: {
    createInventory: vi.fn(),
    createInventoryBatch: vi.fn(),
    updateStatus: vi.fn(),
    disposeItem: vi.fn(),
    deleteInventory: vi.fn(),
    getHistory: vi.fn(),
    getQrImageBase64: vi.fn(),
    getPhotoBase64: vi.fn(),
    listPrinters: vi.fn(),
    printQrLabel: vi.fn(),
  },
  openFileDialog: vi.fn(),
}));
const mocked = vi.mocked(api);

beforeEach(() => {
  mocked.createInventory.mockResolvedValue(makeItem());
  mocked.updateStatus.mockResolvedValue(makeItem());
  mocked.disposeItem.mockResolvedValue(makeItem());
  mocked.getHistory.mockResolvedValue([]);
  mocked.getQrImageBase64.mockResolvedValue('QRBASE64');
  mocked.getPhotoBase64.mockResolvedValue(null);
  mocked.listPrinters.mockResolvedValue([]);
  mocked.printQrLabel.mockResolvedValue('');
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

// The settings screens edit App's working copy; this holds it the same way.
function SettingsScreen({ which, onSave }: { which: 'presets' | 'label'; onSave: (cfg: RuntimeSettings) => void }) {
  const [cfg, setCfg] = useState(makeSettings);
  const onPatchPresets = (patch: Partial<PresetSet>) => setCfg((c) => ({ ...c, presets: { ...c.presets, ...patch } }));
  return which === 'presets' ? (
    <PresetsPage cfg={cfg} saving={false} onPatchPresets={onPatchPresets} onSave={() => onSave(cfg)} />
  ) : (
    <LabelSettingsPage
      cfg={cfg}
      platform={{ os: 'windows', is_mobile: false, has_camera: false, has_printer: true }}
      printerList={[]}
      printerLoading={false}
      saving={false}
      onPatch={(patch) => setCfg((c) => ({ ...c, ...patch }))}
      onSave={() => onSave(cfg)}
      onRefreshPrinters={() => undefined}
    />
  );
}

const QR_ITEM = makeItem({ public_url: 'corvatile://inventory/a1b2c3d4e5f60718', asset_code: 'QR-000007' });
const panelProps = (item = makeItem()) => ({
  item,
  onUpdated: vi.fn(),
  onDeleted: vi.fn(),
  showToast: vi.fn(),
  presets: editPresets(null),
});
const presetsSaved = vi.fn();
const labelSaved = vi.fn();
const scanLookup = vi.fn(async (_code: string) => null);

interface ActionCase {
  name: string;
  // Draws the screen and opens what holds the field; resolves once it is there.
  open: () => Promise<void> | void;
  field: () => HTMLElement;
  button: () => HTMLElement;
  // The text typed: what stands in the field, then the syllable still being composed.
  typed: [string, string];
  // What the action sent of it, or undefined before it has sent anything.
  sent: () => unknown;
}

const CASES: ActionCase[] = [
  {
    name: 'entry save, the department',
    open() {
      render(<EntryPage settings={makeSettings()} onCreated={vi.fn()} onBatchCreated={vi.fn()} showToast={vi.fn()} />);
      fireEvent.change(screen.getByPlaceholderText('품목명 입력'), { target: { value: '의자' } });
      fireEvent.change(screen.getByPlaceholderText('품목 분류'), { target: { value: '가구' } });
    },
    field: () => screen.getByPlaceholderText('부서 선택'),
    button: () => screen.getByRole('button', { name: '저장' }),
    typed: ['생산', '부'],
    sent: () => mocked.createInventory.mock.calls[0]?.[0].department_name,
  },
  {
    name: 'detail save, the department',
    open() {
      render(<DetailPanel {...panelProps()} />);
      fireEvent.click(screen.getByText('수정'));
      fireEvent.change(screen.getByPlaceholderText('부서 선택'), { target: { value: '' } });
    },
    field: () => screen.getByPlaceholderText('부서 선택'),
    button: () => within(document.querySelector('.edit-form') as HTMLElement).getByRole('button', { name: '저장' }),
    typed: ['영업', '부'],
    sent: () => mocked.updateStatus.mock.calls[0]?.[0].department_name,
  },
  {
    name: 'disposal, the reason',
    open() {
      render(<DetailPanel {...panelProps()} />);
      fireEvent.click(screen.getByText('폐기'));
    },
    field: () => screen.getByPlaceholderText('폐기 사유 (선택)'),
    button: () => screen.getByRole('button', { name: '폐기 확인' }),
    typed: ['파', '손'],
    sent: () => mocked.disposeItem.mock.calls[0]?.[0].note,
  },
  {
    // One syllable: taking it out empties the field, and the button must stay usable.
    name: 'presets add, a one-syllable value',
    open() {
      render(<SettingsScreen which="presets" onSave={presetsSaved} />);
    },
    field: () => screen.getByPlaceholderText('예: 가구'),
    button: () => within(screen.getByText('품목 분류 프리셋').closest('.preset-card') as HTMLElement).getByText('추가'),
    typed: ['', '컵'],
    sent: () => {
      const card = screen.getByText('품목 분류 프리셋').closest('.preset-card') as HTMLElement;
      return card.querySelector('.preset-row-selected')?.textContent;
    },
  },
  {
    name: "print dialog, the printer's address",
    async open() {
      await act(async () => {
        render(<PrintModal item={QR_ITEM} settings={makeSettings()} onClose={vi.fn()} />);
      });
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: '🏷 라벨 출력기' }));
      });
    },
    field: () => screen.getByLabelText('프린터 IP'),
    button: () => screen.getByRole('button', { name: '라벨 출력기 출력' }),
    typed: ['물류', '팀'],
    sent: () => mocked.printQrLabel.mock.calls[0]?.[1].printer_host,
  },
  {
    name: "label settings save, the printer's address",
    open() {
      render(<SettingsScreen which="label" onSave={labelSaved} />);
    },
    field: () => screen.getByLabelText('IP 주소'),
    button: () => screen.getByRole('button', { name: '설정 저장' }),
    typed: ['자재', '과'],
    sent: () => labelSaved.mock.calls[0]?.[0].printer_host,
  },
  {
    // A Korean asset code typed by hand, and 조회 clicked rather than Enter pressed.
    name: 'scan lookup, a Korean asset code',
    open() {
      render(
        <ScanPage
          selectedItem={null}
          settings={makeSettings()}
          onLookup={scanLookup}
          onUpdated={vi.fn()}
          onDeleted={vi.fn()}
          showToast={vi.fn()}
        />,
      );
    },
    field: () => screen.getByPlaceholderText('여기에 커서를 두고 QR 리더기로 스캔하세요'),
    button: () => screen.getByRole('button', { name: '조회' }),
    typed: ['비품-의', '자'],
    sent: () => scanLookup.mock.calls[0]?.[0],
  },
];

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('an action clicked while its field waits for the last syllable', () => {
  it.each(CASES)('$name: sends the whole text once the commit is in', async ({ open, field, button, typed, sent }) => {
    await open();
    const [before, syllable] = typed;
    fireEvent.compositionStart(field());
    fireEvent.input(field(), { target: { value: before + syllable } });
    // The press takes the syllable out; the click comes before its commit.
    fireEvent.input(field(), { target: { value: before } });
    fireEvent.compositionEnd(field(), { data: '' });
    expect(fireEvent.mouseDown(button()), 'the press keeps the focus in the field').toBe(false);
    fireEvent.click(button());
    expect(sent()).toBeUndefined();
    fireEvent.input(field(), { target: { value: before + syllable } });
    fireEvent.compositionEnd(field(), { data: syllable });
    await act(nextTask);
    expect(sent()).toBe(before + syllable);
  });
});
