// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { InventoryItem } from '../types';
import { ScanPage } from './ScanPage';

vi.mock('../api', () => ({ api: { getPhotoBase64: vi.fn(() => Promise.resolve(null)) } }));

afterEach(cleanup);

describe('ScanPage', () => {
  it('focuses the input, looks up the trimmed text once, then empties and refocuses it', async () => {
    let finish: (item: InventoryItem | null) => void = () => undefined;
    const onLookup = vi.fn(
      () =>
        new Promise<InventoryItem | null>((resolve) => {
          finish = resolve;
        }),
    );
    render(
      <ScanPage
        selectedItem={null}
        settings={null}
        onLookup={onLookup}
        onUpdated={vi.fn()}
        onDeleted={vi.fn()}
        showToast={vi.fn()}
      />,
    );
    const input = screen.getByPlaceholderText('여기에 커서를 두고 QR 리더기로 스캔하세요') as HTMLInputElement;
    const button = screen.getByRole('button', { name: '조회' }) as HTMLButtonElement;
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: '   ' } });
    expect(button.disabled).toBe(true);
    fireEvent.change(input, { target: { value: '  QR-000001 ' } });
    fireEvent.submit(input);
    fireEvent.submit(input);
    expect(onLookup).toHaveBeenCalledTimes(1);
    expect(onLookup).toHaveBeenCalledWith('QR-000001');
    expect(screen.getByRole('button', { name: '조회 중...' })).toBeTruthy();
    input.blur();
    await act(async () => finish(null));
    expect(input.value).toBe('');
    expect(document.activeElement).toBe(input);
    expect(screen.getByText('QR 라벨을 스캔하면 해당 물품의 상세 정보가 여기에 표시됩니다.')).toBeTruthy();
  });
});
