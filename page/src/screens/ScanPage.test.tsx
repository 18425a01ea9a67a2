// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { InventoryItem } from '../types';
import { ScanPage } from './ScanPage';

vi.mock('../api', () => ({ api: { getPhotoBase64: vi.fn(() => Promise.resolve(null)) } }));

afterEach(cleanup);

// The screen with nothing selected; returns its scan field.
function renderScan(onLookup: (text: string) => Promise<InventoryItem | null>) {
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
  return screen.getByPlaceholderText('여기에 커서를 두고 QR 리더기로 스캔하세요') as HTMLInputElement;
}

describe('ScanPage', () => {
  it('focuses the input, looks up the trimmed text once, then empties and refocuses it', async () => {
    let finish: (item: InventoryItem | null) => void = () => undefined;
    const onLookup = vi.fn(
      () =>
        new Promise<InventoryItem | null>((resolve) => {
          finish = resolve;
        }),
    );
    const input = renderScan(onLookup);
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

  // A wedge reader may type the next label while the page, busy, has not yet drawn the end of a
  // lookup: those keys must start a new code in an empty field, and its Enter must look it up.
  it('keys that arrive as a lookup ends, before it is drawn, start the next code', async () => {
    const finish: ((item: InventoryItem | null) => void)[] = [];
    const onLookup = vi.fn(() => new Promise<InventoryItem | null>((resolve) => finish.push(resolve)));
    const input = renderScan(onLookup);
    // Each key adds to what the field holds, as the browser's own typing does.
    const typeKeys = (keys: string) => {
      for (const key of keys) fireEvent.change(input, { target: { value: input.value + key } });
    };
    typeKeys('QR-000001');
    fireEvent.submit(input);
    typeKeys('QR-0');
    await act(async () => {
      finish[0](null);
      // The lookup's end has run; nothing of it is drawn until this block returns.
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(input.value).toBe('');
      typeKeys('QR-000002');
      fireEvent.submit(input);
    });
    expect(onLookup.mock.calls).toEqual([['QR-000001'], ['QR-000002']]);
    await act(async () => finish[1](null));
    expect(input.value).toBe('');
    expect(screen.getByRole('button', { name: '조회' })).toBeTruthy();
  });
});
