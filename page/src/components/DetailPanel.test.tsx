// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api';
import { editPresets } from '../rules';
import { makeEntry, makeItem } from '../test-support';
import { DetailPanel } from './DetailPanel';
import { HistoryList } from './HistoryList';

vi.mock('../api', () => ({
  api: {
    getHistory: vi.fn(),
    getQrImageBase64: vi.fn(),
    updateStatus: vi.fn(),
    deleteInventory: vi.fn(),
    disposeItem: vi.fn(),
    getPhotoBase64: vi.fn(() => Promise.resolve(null)),
  },
  openFileDialog: vi.fn(),
}));
const mocked = vi.mocked(api);

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

function renderPanel(item = makeItem({ inbound_quantity: 10, outbound_quantity: 3 })) {
  const props = { item, onUpdated: vi.fn(), onDeleted: vi.fn(), showToast: vi.fn(), presets: editPresets(null) };
  return { ...render(<DetailPanel {...props} />), props };
}

describe('DetailPanel edit form', () => {
  it('clamps the quantity by mode and sends the outbound total', async () => {
    const item = makeItem({ inbound_quantity: 10, outbound_quantity: 3 });
    const { container, props } = renderPanel(item);
    fireEvent.click(screen.getByText('수정'));
    const field = () => container.querySelector('input[type="number"]') as HTMLInputElement;
    for (const [typed, shown] of [
      ['9', '7'],
      ['-2', '0'],
      ['', '0'],
      ['7', '7'],
    ]) {
      fireEvent.change(field(), { target: { value: typed } });
      expect(field().value).toBe(shown);
    }
    mocked.updateStatus.mockResolvedValueOnce({ ...item, outbound_quantity: 10 });
    fireEvent.click(screen.getByText('저장'));
    expect(mocked.updateStatus).toHaveBeenCalledWith({
      qr_token: item.qr_token,
      department_name: '총무팀',
      outbound_to: '',
      outbound_quantity: 10,
      note: '',
      photo_source_path: '',
    });
    await waitFor(() => expect(props.showToast).toHaveBeenCalledWith('재고 정보가 저장되었습니다.', 'success'));
    expect(props.onUpdated).toHaveBeenCalled();
    expect(screen.queryByText('저장')).toBeNull();
    fireEvent.click(screen.getByText('수정'));
    fireEvent.click(screen.getByText('총량 직접 수정'));
    expect(field().value).toBe('3');
    fireEvent.change(field(), { target: { value: '12' } });
    expect(field().value).toBe('10');
  });

  // 7 remain of 10 in, 3 out. While the field has the focus it keeps what was typed; the preview
  // counts the clamped number, which the field shows once the focus leaves.
  it.each([
    ['-2', '0', '잔여 7개 중 이번에 출고할 수량을 입력하세요'],
    ['-0', '0', '잔여 7개 중 이번에 출고할 수량을 입력하세요'],
    ['', '0', '잔여 7개 중 이번에 출고할 수량을 입력하세요'],
    ['9', '7', '저장 후 → 출고 10개 / 잔여 0개'],
    ['007', '7', '저장 후 → 출고 10개 / 잔여 0개'],
    ['1.5', '1.5', '저장 후 → 출고 4.5개 / 잔여 5.5개'],
  ])('typed %j in the focused field shows %s once the focus left; the preview: %s', (typed, shown, preview) => {
    const { container } = renderPanel(makeItem({ inbound_quantity: 10, outbound_quantity: 3 }));
    fireEvent.click(screen.getByText('수정'));
    const field = container.querySelector('input[type="number"]') as HTMLInputElement;
    field.focus();
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(typed);
    expect(container.querySelector('.qty-hint, .qty-preview')!.textContent).toBe(preview);
    fireEvent.blur(field);
    expect(field.value).toBe(shown);
  });

  it('keeps the form open and reports a failed save', async () => {
    const { props } = renderPanel();
    fireEvent.click(screen.getByText('수정'));
    mocked.updateStatus.mockRejectedValueOnce('출고 수량이 있으면 출고처를 입력해야 합니다.');
    fireEvent.click(screen.getByText('저장'));
    await waitFor(() =>
      expect(props.showToast).toHaveBeenCalledWith(
        '저장하지 못했습니다: 출고 수량이 있으면 출고처를 입력해야 합니다.',
        'error',
      ),
    );
    expect(screen.getByText('저장')).toBeTruthy();
  });

  it('returns an out QR item to storage when its destination is cleared', () => {
    const item = makeItem({ public_url: 'corvatile://inventory/x', outbound_quantity: 1, outbound_to: '자재팀' });
    const { container } = renderPanel(item);
    fireEvent.click(screen.getByText('수정'));
    expect(container.querySelector('.qty-edit-section')).toBeNull();
    const target = container.querySelectorAll('.select-combo-input')[1] as HTMLInputElement;
    fireEvent.change(target, { target: { value: '' } });
    mocked.updateStatus.mockReturnValueOnce(new Promise(() => undefined));
    fireEvent.click(screen.getByText('저장'));
    expect(mocked.updateStatus.mock.calls[0][0]).toMatchObject({ outbound_to: '', outbound_quantity: 0 });
  });
});

describe('DetailPanel tabs and actions', () => {
  it('offers the code tab only for QR items and fetches the history once it has entries', async () => {
    renderPanel();
    expect(screen.queryByText('코드')).toBeNull();
    mocked.getHistory.mockResolvedValueOnce([makeEntry({ note: '신규 등록' })]);
    fireEvent.click(screen.getByText('이력'));
    await screen.findByText('신규 등록');
    fireEvent.click(screen.getByText('정보'));
    fireEvent.click(screen.getByText('이력'));
    expect(mocked.getHistory).toHaveBeenCalledTimes(1);
  });

  it("shows a QR item's code image once loaded", async () => {
    const { container } = renderPanel(makeItem({ public_url: 'corvatile://inventory/x', asset_code: 'QR-000001' }));
    mocked.getQrImageBase64.mockResolvedValueOnce('iVBOR');
    fireEvent.click(screen.getByText('코드'));
    expect(screen.getByText('코드 이미지를 불러오는 중입니다.')).toBeTruthy();
    await waitFor(() =>
      expect(container.querySelector('.qr-image')?.getAttribute('src')).toBe('data:image/png;base64,iVBOR'),
    );
    expect(container.querySelector('.qr-image')?.getAttribute('alt')).toBe('QR-000001 코드');
  });

  it('disposes with the typed reason; a disposed item shows its badge instead of the action', async () => {
    const item = makeItem();
    const { props, rerender } = renderPanel(item);
    fireEvent.click(screen.getByText('폐기'));
    fireEvent.change(screen.getByPlaceholderText('폐기 사유 (선택)'), { target: { value: '파손' } });
    const disposed = { ...item, disposed_at: '2025-01-05T03:04:05.000000Z' };
    mocked.disposeItem.mockResolvedValueOnce(disposed);
    fireEvent.click(screen.getByText('폐기 확인'));
    expect(mocked.disposeItem).toHaveBeenCalledWith({ qr_token: item.qr_token, note: '파손' });
    await waitFor(() => expect(props.onUpdated).toHaveBeenCalledWith(disposed));
    rerender(<DetailPanel {...props} item={disposed} />);
    expect(screen.queryByText('폐기')).toBeNull();
    expect(screen.getByText('폐기됨 2025. 01. 05. 오후 12:04')).toBeTruthy();
    expect(screen.getByText('수정')).toBeTruthy();
  });

  it('deletes after the inline confirmation', async () => {
    const { props } = renderPanel();
    fireEvent.click(screen.getByText('삭제'));
    mocked.deleteInventory.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByText('확인'));
    await waitFor(() => expect(props.onDeleted).toHaveBeenCalledWith(props.item.qr_token));
    expect(props.showToast).toHaveBeenCalledWith('재고 항목을 삭제했습니다.', 'success');
  });
});

describe('HistoryList', () => {
  const lines = (c: HTMLElement, selector: string) => [...c.querySelectorAll(selector)].map((e) => e.textContent);

  it('shows the empty text for no entries', () => {
    render(<HistoryList entries={[]} departmentName="A" isQr={false} />);
    expect(screen.getByText('이력이 없습니다.')).toBeTruthy();
  });

  it('draws places from the older entry or the department, and the quantity change', () => {
    const entries = [
      makeEntry({ event_type: 'updated', location_text: 'A', quantity_delta: -2 }),
      makeEntry({ event_type: 'updated', location_text: 'A→B→C', quantity_delta: 5 }),
      makeEntry({ event_type: 'disposed', location_text: 'X' }),
      makeEntry({ event_type: 'created', location_text: 'A', quantity_delta: 0 }),
    ];
    const { container } = render(<HistoryList entries={entries} departmentName="C" isQr={false} />);
    expect(lines(container, '.history-sub')).toEqual(['A→B→C → A', 'A → B→C', 'X', 'C → A']);
    expect(lines(container, '.positive-text')).toEqual(['+5']);
    expect(lines(container, '.warning-text')).toEqual(['-2']);
    expect(lines(container, '.history-head > span:first-child')).toEqual(['수정', '수정', '폐기 처리', '등록']);
  });
});
