// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, openFileDialog } from '../api';
import { makeItem, makeSettings } from '../test-support';
import { EntryPage } from './EntryPage';

vi.mock('../api', () => ({
  api: { createInventory: vi.fn(), createInventoryBatch: vi.fn() },
  openFileDialog: vi.fn(),
}));

const mocked = vi.mocked(api);
const dialog = vi.mocked(openFileDialog);

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

interface Rendered {
  onCreated: ReturnType<typeof vi.fn>;
  onBatchCreated: ReturnType<typeof vi.fn>;
  showToast: ReturnType<typeof vi.fn>;
}

function renderEntry(
  settings: ReturnType<typeof makeSettings> | null = makeSettings({ public_base_url: 'https://x' }),
): Rendered {
  const props = { onCreated: vi.fn(), onBatchCreated: vi.fn(), showToast: vi.fn() };
  render(<EntryPage settings={settings} {...props} />);
  return props;
}

const byPlaceholder = (text: string) => screen.getByPlaceholderText(text) as HTMLInputElement;
const numberField = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (input: HTMLInputElement, value: string) => fireEvent.change(input, { target: { value } });
const saveButton = () =>
  screen.getByRole('button', { name: /^(저장|QR \d+(\.\d+)?개 생성|등록 중\.\.\.|생성 중 .*)$/ }) as HTMLButtonElement;
const photoField = () => document.querySelector<HTMLInputElement>('.photo-row input')!;
const qrSwitch = () => screen.getByLabelText('QR 코드 생성') as HTMLInputElement;

function fillRequired() {
  type(byPlaceholder('품목명 입력'), '  사무용 의자 ');
  type(byPlaceholder('품목 분류'), '가구');
  type(byPlaceholder('부서 선택'), ' 총무팀');
}

async function save() {
  await act(async () => {
    fireEvent.click(saveButton());
  });
}

describe('EntryPage validation', () => {
  it.each([
    [['   ', '', ''], '품목명을 입력하세요.'],
    [['의자', '', ''], '종류를 입력하세요.'],
    [['의자', '가구', '  '], '부서를 입력하세요.'],
  ])('fields %j: only %s, nothing sent', async ([name, kind, dept], message) => {
    const { showToast } = renderEntry();
    type(byPlaceholder('품목명 입력'), name);
    type(byPlaceholder('품목 분류'), kind);
    type(byPlaceholder('부서 선택'), dept);
    await save();
    expect(showToast.mock.calls).toEqual([[message, 'error']]);
    expect(mocked.createInventory).not.toHaveBeenCalled();
    expect(mocked.createInventoryBatch).not.toHaveBeenCalled();
  });
});

describe('EntryPage quantities', () => {
  it.each([
    ['', '1'],
    ['0', '1'],
    ['750', '500'],
    ['2.5', '2.5'],
  ])('quantity %j shows %s', (typed, shown) => {
    renderEntry();
    type(numberField('입고 수량'), typed);
    expect(screen.getByDisplayValue(shown)).toBeTruthy();
  });

  // While the field has the focus it keeps what was typed; the save button counts the clamped
  // quantity, which the field shows once the focus leaves.
  it.each([
    ['', '저장', '1'],
    ['0', '저장', '1'],
    ['-5', '저장', '1'],
    ['-0', '저장', '1'],
    ['007', 'QR 7개 생성', '7'],
    ['1.5', 'QR 1.5개 생성', '1.5'],
    ['750', 'QR 500개 생성', '500'],
  ])('quantity %j typed in the focused field: %s, then it shows %s', (typed, button, shown) => {
    renderEntry();
    const field = numberField('입고 수량');
    field.focus();
    type(field, typed);
    expect(field.value).toBe(typed);
    expect(saveButton().textContent).toBe(button);
    fireEvent.blur(field);
    expect(field.value).toBe(shown);
  });

  it('an emptied quantity field stays empty while focused, and 9 typed into it gives 9', () => {
    renderEntry();
    const field = numberField('입고 수량');
    field.focus();
    type(field, '');
    expect(field.value).toBe('');
    type(field, '9');
    expect(field.value).toBe('9');
    expect(saveButton().textContent).toBe('QR 9개 생성');
  });

  it('the outbound field clamps to the quantity of the moment and keeps it when the quantity drops', () => {
    renderEntry();
    fireEvent.click(qrSwitch());
    type(numberField('입고 수량'), '10');
    type(numberField('출고 수량'), '12');
    expect(numberField('출고 수량').value).toBe('10');
    type(numberField('출고 수량'), '8');
    type(numberField('입고 수량'), '5');
    expect(numberField('출고 수량').value).toBe('8');
    type(numberField('출고 수량'), '');
    expect(numberField('출고 수량').value).toBe('0');
  });

  it('toggling the QR switch empties the outbound fields and keeps the quantity', () => {
    renderEntry();
    fireEvent.click(qrSwitch());
    type(numberField('입고 수량'), '4');
    type(numberField('출고 수량'), '3');
    type(byPlaceholder('출고 부서'), '영업팀');
    fireEvent.click(qrSwitch());
    expect(screen.queryByLabelText('출고 수량')).toBeNull();
    fireEvent.click(qrSwitch());
    expect(numberField('출고 수량').value).toBe('0');
    expect(byPlaceholder('출고 부서').value).toBe('');
    expect(numberField('입고 수량').value).toBe('4');
  });
});

describe('EntryPage saving', () => {
  it('QR on with quantity 1: one create_inventory with every key of the request, in order, then the form resets', async () => {
    const item = makeItem();
    mocked.createInventory.mockResolvedValue(item);
    const { onCreated, showToast } = renderEntry();
    fillRequired();
    type(byPlaceholder('규격/사이즈'), ' L ');
    fireEvent.click(screen.getByLabelText('신규 자산'));
    await save();
    expect(mocked.createInventory).toHaveBeenCalledTimes(1);
    const req = mocked.createInventory.mock.calls[0][0];
    expect(Object.keys(req)).toEqual([
      'item_name',
      'item_type',
      'item_size',
      'department_name',
      'is_new',
      'asset_code',
      'inbound_quantity',
      'outbound_quantity',
      'outbound_to',
      'photo_source_path',
      'public_base_url',
      'generate_qr',
    ]);
    expect(req).toEqual({
      item_name: '사무용 의자',
      item_type: '가구',
      item_size: 'L',
      department_name: '총무팀',
      is_new: false,
      asset_code: '',
      inbound_quantity: 1,
      outbound_quantity: 0,
      outbound_to: '',
      photo_source_path: '',
      public_base_url: 'https://x',
      generate_qr: true,
    });
    expect(onCreated).toHaveBeenCalledWith(item);
    expect(showToast).toHaveBeenCalledWith('재고가 등록되었습니다.', 'success');
    expect(byPlaceholder('품목명 입력').value).toBe('');
    expect((screen.getByLabelText('신규 자산') as HTMLInputElement).checked).toBe(true);
  });

  it('QR on with quantity 5: the batch text, one batch call, the count of the reply', async () => {
    let answer!: (items: ReturnType<typeof makeItem>[]) => void;
    mocked.createInventoryBatch.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const { onBatchCreated, showToast } = renderEntry();
    fillRequired();
    type(numberField('입고 수량'), '5');
    expect(numberField('생성 수량')).toBeTruthy();
    expect(saveButton().textContent).toBe('QR 5개 생성');
    expect(screen.getByText('QR 관리코드 5개가 각각 독립 자산으로 생성됩니다 (QR-000001 × 5)')).toBeTruthy();
    fireEvent.click(saveButton());
    expect(saveButton().textContent).toBe('생성 중 (5개)...');
    expect(saveButton().disabled).toBe(true);
    expect(mocked.createInventoryBatch.mock.calls[0][1]).toBe(5);
    expect(mocked.createInventoryBatch.mock.calls[0][0]).toMatchObject({ inbound_quantity: 1, generate_qr: true });
    const items = [makeItem(), makeItem(), makeItem(), makeItem()];
    await act(async () => answer(items));
    expect(onBatchCreated).toHaveBeenCalledWith(items);
    expect(showToast).toHaveBeenCalledWith('QR 관리코드 4개가 개별 생성되었습니다.', 'success');
    expect(saveButton().textContent).toBe('저장');
    expect(saveButton().disabled).toBe(false);
  });

  it('a stock item sends its quantities; a refusal keeps the form and shows the native text', async () => {
    mocked.createInventory.mockRejectedValue('출고 수량이 있으면 출고처를 입력해야 합니다.');
    const { onCreated, showToast } = renderEntry(null);
    fillRequired();
    fireEvent.click(qrSwitch());
    type(numberField('입고 수량'), '10');
    type(numberField('출고 수량'), '3');
    await save();
    expect(mocked.createInventory.mock.calls[0][0]).toMatchObject({
      inbound_quantity: 10,
      outbound_quantity: 3,
      outbound_to: '',
      generate_qr: false,
      public_base_url: '',
    });
    expect(showToast).toHaveBeenCalledWith('등록하지 못했습니다: 출고 수량이 있으면 출고처를 입력해야 합니다.', 'error');
    expect(onCreated).not.toHaveBeenCalled();
    expect(byPlaceholder('품목명 입력').value).toBe('  사무용 의자 ');
    expect(numberField('출고 수량').value).toBe('3');
    expect(saveButton().disabled).toBe(false);
  });

  it('a saved stock item turns both check boxes on again, so the next item is a new QR asset', async () => {
    mocked.createInventory.mockResolvedValue(makeItem());
    renderEntry();
    fillRequired();
    fireEvent.click(qrSwitch());
    fireEvent.click(screen.getByLabelText('신규 자산'));
    await save();
    expect(mocked.createInventory.mock.calls[0][0]).toMatchObject({ is_new: false, generate_qr: false });
    expect(qrSwitch().checked).toBe(true);
    expect((screen.getByLabelText('신규 자산') as HTMLInputElement).checked).toBe(true);
    expect(screen.queryByLabelText('출고 수량')).toBeNull();
    fillRequired();
    await save();
    expect(mocked.createInventory.mock.calls[1][0]).toMatchObject({ is_new: true, generate_qr: true, inbound_quantity: 1 });
  });

  it('without settings the combo boxes offer nothing', () => {
    renderEntry(null);
    fireEvent.focus(byPlaceholder('품목명 입력'));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.queryByRole('button', { name: '목록 열기' })).toBeNull();
  });

  it('offers the stored preset lists as they are, without the built-in ones', () => {
    const settings = makeSettings();
    settings.presets.item_names = ['노트북'];
    renderEntry(settings);
    fireEvent.focus(byPlaceholder('품목명 입력'));
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['노트북']);
  });
});

describe('EntryPage photo', () => {
  it('a chosen file is sent untrimmed; cancel keeps it; 지우기 clears it', async () => {
    renderEntry();
    dialog.mockResolvedValueOnce(' C:\\사진\\a.jpg').mockResolvedValueOnce(null);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '찾기' }));
    });
    expect(dialog).toHaveBeenCalledWith({
      multiple: false,
      filters: [{ name: '이미지', extensions: ['jpg', 'jpeg', 'png', 'webp'] }],
    });
    expect(photoField().value).toBe(' C:\\사진\\a.jpg');
    expect(photoField().readOnly).toBe(true);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '찾기' }));
    });
    expect(photoField().value).toBe(' C:\\사진\\a.jpg');
    mocked.createInventory.mockResolvedValue(makeItem());
    fillRequired();
    await save();
    expect(mocked.createInventory.mock.calls[0][0].photo_source_path).toBe(' C:\\사진\\a.jpg');
    expect(photoField().value).toBe('선택된 파일 없음'); // reset after the success
    expect(screen.queryByRole('button', { name: '지우기' })).toBeNull();
  });

  it('지우기 removes the chosen file', async () => {
    renderEntry();
    dialog.mockResolvedValueOnce('/home/me/a.png');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '찾기' }));
    });
    fireEvent.click(screen.getByRole('button', { name: '지우기' }));
    expect(photoField().value).toBe('선택된 파일 없음');
  });

  it('a failing dialog shows its error and keeps the path', async () => {
    const { showToast } = renderEntry();
    dialog.mockRejectedValueOnce('dialog:open is not allowed');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '찾기' }));
    });
    expect(showToast).toHaveBeenCalledWith('파일을 선택하지 못했습니다: dialog:open is not allowed', 'error');
    expect(photoField().value).toBe('선택된 파일 없음');
  });
});

beforeEach(() => {
  dialog.mockResolvedValue(null);
});
