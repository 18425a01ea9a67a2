// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api';
import { makeEntry, makeItem, makeSettings, stubPictureDecode } from '../test-support';
import { PrintModal } from './PrintModal';

vi.mock('../api', () => ({
  api: {
    getPhotoBase64: vi.fn(),
    getQrImageBase64: vi.fn(),
    getHistory: vi.fn(),
    listPrinters: vi.fn(),
    printQrLabel: vi.fn(),
  },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  mocked.getPhotoBase64.mockResolvedValue(null);
  mocked.getQrImageBase64.mockResolvedValue('QRBASE64');
  mocked.getHistory.mockResolvedValue([]);
  mocked.listPrinters.mockResolvedValue([]);
  mocked.printQrLabel.mockResolvedValue('');
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const qrItem = (fields = {}) =>
  makeItem({ public_url: 'corvatile://inventory/a1b2c3d4e5f60718', asset_code: 'QR-000007', ...fields });

// Renders and lets the opening loads answer.
async function open(item = qrItem(), settings: ReturnType<typeof makeSettings> | null = makeSettings()) {
  const onClose = vi.fn();
  await act(async () => {
    render(<PrintModal item={item} settings={settings} onClose={onClose} />);
  });
  return onClose;
}

const headings = () => Array.from(document.querySelectorAll('.print-table th')).map((th) => th.textContent);

async function toLabelTab() {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: '🏷 라벨 출력기' }));
  });
}

const sendButton = () => screen.getByRole('button', { name: /라벨 출력기 출력|출력 중…/ }) as HTMLButtonElement;

describe('PrintModal detail sheet', () => {
  it('is drawn outside #root, as a modal dialog, on the detail tab', async () => {
    await open();
    const overlay = document.querySelector('.print-modal-overlay')!;
    expect(overlay.parentElement).toBe(document.body);
    expect(overlay.getAttribute('role')).toBe('presentation');
    expect(screen.getByRole('dialog').getAttribute('aria-modal')).toBe('true');
    expect(document.querySelector('.print-content')).not.toBeNull();
    expect(document.querySelector('.print-modal-toolbar')!.className).toBe('print-modal-toolbar no-print');
  });

  it('keeps the page behind it out of reach while open, and gives the focus back on closing', async () => {
    const root = document.createElement('div');
    root.id = 'root';
    root.innerHTML = '<button type="button">행</button>';
    document.body.prepend(root);
    try {
      const behind = root.querySelector('button')!;
      behind.focus();
      const view = render(<PrintModal item={qrItem()} settings={makeSettings()} onClose={() => undefined} />);
      await act(async () => undefined);
      expect(root.inert).toBe(true);
      screen.getByRole('button', { name: '닫기' }).focus();
      view.unmount();
      expect(root.inert).toBe(false);
      expect(document.activeElement).toBe(behind);
    } finally {
      root.remove();
    }
  });

  it('a stock item: no label tab, no QR request, a remaining row', async () => {
    const item = makeItem({ inbound_quantity: 5, outbound_quantity: 2, item_size: 'L', outbound_to: '영업팀' });
    await open(item);
    expect(screen.queryByRole('button', { name: '🏷 라벨 출력기' })).toBeNull();
    expect(mocked.getQrImageBase64).not.toHaveBeenCalled();
    expect(document.querySelector('.print-qr-wrap')).toBeNull();
    expect(headings()).toEqual([
      '관리코드',
      '품목명',
      '분류',
      '사이즈',
      '부서',
      '상태',
      '신규 여부',
      '입고 수량',
      '출고 수량',
      '잔여 수량',
      '출고 부서',
      '등록일시',
      '수정일시',
    ]);
    expect(document.querySelector('.print-sub')!.textContent).toBe('가구 · L · 총무팀');
    const badge = document.querySelector<HTMLElement>('.print-badge')!;
    expect(badge.textContent).toBe('일부출고');
    expect(badge.style.color).toBe('rgb(202, 138, 4)');
    expect(badge.style.borderColor).toBe('rgba(202, 138, 4, 0.4)');
  });

  it('a QR item: no remaining row; photo and QR blocks when loaded; no photo call without a path', async () => {
    await open(qrItem());
    expect(headings()).not.toContain('잔여 수량');
    expect(headings()).not.toContain('사이즈');
    expect(mocked.getPhotoBase64).not.toHaveBeenCalled();
    expect(document.querySelector('.print-photo-wrap')).toBeNull();
    const qr = document.querySelector('.print-qr')!;
    expect(qr.getAttribute('src')).toBe('data:image/png;base64,QRBASE64');
    expect(document.querySelector('.print-qr-url')!.textContent).toBe('corvatile://inventory/a1b2c3d4e5f60718');
    cleanup();
    mocked.getPhotoBase64.mockResolvedValue('data:image/jpeg;base64,AAAA');
    mocked.getQrImageBase64.mockRejectedValue('QR 없는 수량 재고입니다.');
    await open(qrItem({ photo_path: 'uploads/x.jpg' }));
    expect(mocked.getPhotoBase64).toHaveBeenCalledWith('uploads/x.jpg');
    expect(document.querySelector('.print-photo')!.getAttribute('src')).toBe('data:image/jpeg;base64,AAAA');
    expect(document.querySelector('.print-qr-wrap')).toBeNull();
  });

  it('history rows: event names, QR update status, location cells, notes', async () => {
    mocked.getHistory.mockResolvedValue([
      makeEntry({ event_type: 'updated', location_text: '총무팀 → 영업팀 → 물류팀', note: '' }),
      makeEntry({ event_type: 'updated', location_text: '총무팀' }),
      makeEntry({ event_type: 'updated', location_text: '자재팀', note: '이동' }),
      makeEntry({ event_type: 'disposed', status_code: 'disposed', location_text: '' }),
      makeEntry({ event_type: 'created', location_text: '' }),
    ]);
    await open(qrItem({ department_name: '총무팀' }));
    const rows = Array.from(document.querySelectorAll('.print-history-table tbody tr'));
    const cells = rows.map((row) => Array.from(row.children).map((td) => td.textContent));
    expect(cells.map((c) => c.slice(1))).toEqual([
      ['배치 변경', '보관', '총무팀 → 영업팀 → 물류팀', '-'],
      ['배치 변경', '출고', '자재팀→총무팀', '-'], // previous = the next older entry's place
      ['배치 변경', '출고', '총무팀→자재팀', '이동'], // the older entry has no place: the department
      ['폐기 처리', '폐기', '-', '-'],
      ['등록', '보관', '-', '-'],
    ]);
    expect(rows[0].querySelector('.print-loc-prev')!.textContent).toBe('총무팀 ');
    expect(rows[0].querySelector('.print-loc-next')!.textContent).toBe(' 영업팀 → 물류팀');
  });

  it('an empty history leaves the section out; the print button prints; closing', async () => {
    const print = vi.fn();
    window.print = print as unknown as typeof window.print;
    const onClose = await open();
    expect(document.querySelector('.print-history')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '🖨 인쇄' }));
    expect(print).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.print-modal-overlay')!);
    fireEvent.click(screen.getByRole('button', { name: '닫기' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('PrintModal label tab', () => {
  it('without settings: its own defaults, 50 × 30 active, button off and the hint shown', async () => {
    await open(qrItem(), null);
    await toLabelTab();
    expect(document.querySelector('.label-preset-btn.is-active')!.textContent).toBe('50 × 30 mm');
    expect((screen.getByLabelText('포트') as HTMLInputElement).value).toBe('9100');
    expect((screen.getByLabelText('출력 매수') as HTMLInputElement).value).toBe('1');
    expect(sendButton().disabled).toBe(true);
    expect(screen.getByText('프린터 이름(USB/로컬) 또는 IP 주소(네트워크) 중 하나를 입력하세요.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '🖨 인쇄' })).toBeNull();
  });

  it('a size that matches no preset is shown in the hint and sized in the preview', async () => {
    await open(qrItem(), makeSettings({ label_width_mm: 55, label_height_mm: 35 }));
    await toLabelTab();
    expect(document.querySelector('.label-preset-btn.is-active')).toBeNull();
    expect(document.querySelector('.label-preview-hint')!.textContent).toBe('55 × 35 mm · ZPL (Zebra ZD-421T)');
    const preview = document.querySelector<HTMLElement>('.label-preview')!;
    expect(preview.style.width).toBe('176px');
    fireEvent.click(screen.getByRole('button', { name: '102 × 102 mm (정사각)' }));
    expect(parseFloat(preview.style.width)).toBeCloseTo(326.4);
    expect(document.querySelector('.label-preview-hint')!.textContent).toBe('102 × 102 mm (정사각) · ZPL (Zebra ZD-421T)');
  });

  it('a document printer without a host disables sending; a host enables it', async () => {
    await open(qrItem(), makeSettings({ printer_name: 'Microsoft Print to PDF' }));
    await toLabelTab();
    expect(sendButton().disabled).toBe(true);
    expect(screen.getByText('PDF 프린터는 ZPL 라벨 출력기 출력이 아니라 PDF/일반 인쇄 버튼을 사용하세요.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('프린터 IP'), { target: { value: '10.0.0.9' } });
    expect(sendButton().disabled).toBe(false);
  });

  it('sends the six keys as edited and shows the reply; copies and port follow their field rules', async () => {
    let answer!: (text: string) => void;
    mocked.printQrLabel.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const item = qrItem();
    await open(item, makeSettings({ printer_name: '', printer_host: ' 10.0.0.5 ' }));
    await toLabelTab();
    fireEvent.change(screen.getByLabelText('출력 매수'), { target: { value: '' } });
    expect((screen.getByLabelText('출력 매수') as HTMLInputElement).value).toBe('1');
    fireEvent.change(screen.getByLabelText('출력 매수'), { target: { value: '50' } });
    fireEvent.change(screen.getByLabelText('포트'), { target: { value: '' } });
    fireEvent.click(sendButton());
    expect(mocked.printQrLabel).toHaveBeenCalledWith(item.qr_token, {
      printer_name: '',
      printer_host: ' 10.0.0.5 ',
      printer_port: 0,
      width_mm: 50,
      height_mm: 30,
      copies: 50,
    });
    expect(sendButton().textContent).toBe('출력 중…');
    expect(sendButton().disabled).toBe(true);
    await act(async () => answer('10.0.0.5:0 으로 ZPL 전송 완료 (50부)'));
    expect(document.querySelector('.label-result')!.className).toBe('label-result is-ok');
    expect(document.querySelector('.label-result')!.textContent).toBe('✅ 10.0.0.5:0 으로 ZPL 전송 완료 (50부)');
    expect(sendButton().disabled).toBe(false);
  });

  // Typed into the focused field: the copies are at least 1, the port is sent as typed; once the
  // focus leaves, each field shows what is sent.
  it.each([
    ['출력 매수', '-3', 'copies', 1],
    ['출력 매수', '', 'copies', 1],
    ['출력 매수', '007', 'copies', 7],
    ['포트', '-3', 'printer_port', -3],
    ['포트', '-0', 'printer_port', 0],
    ['포트', '', 'printer_port', 0],
  ])('%s typed %j in the focused field sends %s %d', async (label, typed, key, sent) => {
    await open(qrItem(), makeSettings({ printer_name: '', printer_host: '10.0.0.5' }));
    await toLabelTab();
    const input = screen.getByLabelText(label) as HTMLInputElement;
    input.focus();
    fireEvent.change(input, { target: { value: typed } });
    expect(input.value).toBe(typed);
    fireEvent.blur(input);
    expect(input.value).toBe(String(sent));
    fireEvent.click(sendButton());
    expect(mocked.printQrLabel.mock.calls[0][1]).toMatchObject({ [key]: sent });
  });

  it('a refusal shows in the result box after ❌, without closing', async () => {
    mocked.printQrLabel.mockRejectedValue('프린터 호스트(IP) 또는 프린터 이름을 설정해야 합니다.');
    const onClose = await open(qrItem(), makeSettings({ printer_name: '', printer_host: '   ' }));
    await toLabelTab();
    expect(sendButton().disabled).toBe(false);
    await act(async () => {
      fireEvent.click(sendButton());
    });
    const box = document.querySelector('.label-result')!;
    expect(box.className).toBe('label-result is-err');
    expect(box.textContent).toBe('❌ 프린터 호스트(IP) 또는 프린터 이름을 설정해야 합니다.');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('asks for printers on every entry; an empty answer keeps the list; an unknown name shows the first option', async () => {
    mocked.listPrinters.mockResolvedValueOnce(['ZD421', 'Office']).mockResolvedValueOnce([]);
    await open(qrItem(), makeSettings({ printer_name: 'Not Installed' }));
    await toLabelTab();
    const select = () => screen.getByLabelText('프린터') as HTMLSelectElement;
    expect(Array.from(select().options).map((o) => o.text)).toEqual(['-- 직접 입력 또는 선택 --', 'ZD421', 'Office']);
    expect(select().value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: '📄 상세 인쇄' }));
    await toLabelTab();
    expect(mocked.listPrinters).toHaveBeenCalledTimes(2);
    expect(select().options).toHaveLength(3);
    fireEvent.change(select(), { target: { value: 'Office' } });
    expect(select().value).toBe('Office');
  });

  it('PDF/일반 인쇄 is off without a QR image and builds the label with the code lines', async () => {
    mocked.getQrImageBase64.mockResolvedValue('');
    await open(makeItem({ qr_token: 'kvl-QR-00000001', asset_code: 'kvl-QR-12345678' }));
    await toLabelTab();
    expect((screen.getByRole('button', { name: 'PDF/일반 인쇄' }) as HTMLButtonElement).disabled).toBe(true);
    expect(Array.from(document.querySelectorAll('.label-preview-code')).map((p) => p.textContent)).toEqual([
      'kvl-QR-',
      '345678',
    ]);
    cleanup();
    vi.useFakeTimers();
    const unstubDecode = stubPictureDecode();
    try {
      mocked.getQrImageBase64.mockResolvedValue('QRBASE64');
      await open(qrItem({ asset_code: '' }));
      await toLabelTab();
      fireEvent.click(screen.getByRole('button', { name: 'PDF/일반 인쇄' }));
      const codes = Array.from(document.querySelectorAll('.single-label-print-text code'));
      expect(codes.map((c) => c.textContent)).toEqual(['QR-' + qrItem().qr_token.slice(0, 6).toUpperCase()]);
    } finally {
      vi.runOnlyPendingTimers();
      vi.useRealTimers();
      unstubDecode();
    }
  });
});
