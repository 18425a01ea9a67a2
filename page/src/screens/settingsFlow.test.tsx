// @vitest-environment jsdom
// The presets and label screens edit one working copy; the entry form reads it before it is
// saved, and a save from either screen sends all of it.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../App';
import { api } from '../api';
import { fakeTextWidths, makeSettings } from '../test-support';
import type { RuntimeSettings, SettingsPatch } from '../types';

vi.mock('../api', () => ({
  api: {
    listInventory: vi.fn(),
    getSettings: vi.fn(),
    getPlatformInfo: vi.fn(),
    listPrinters: vi.fn(),
    updateSettings: vi.fn(),
  },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  // The dashboard, shown first, measures its columns; jsdom draws no canvas.
  fakeTextWidths();
  const stored = makeSettings({ sync_api_url: 'https://kept.example', printer_port: 9100 });
  stored.presets.item_names = ['노트북'];
  mocked.listInventory.mockResolvedValue([]);
  mocked.getSettings.mockResolvedValue(stored);
  mocked.getPlatformInfo.mockResolvedValue({ os: 'windows', is_mobile: false, has_camera: false, has_printer: true });
  mocked.listPrinters.mockResolvedValue(['ZD421']);
  mocked.updateSettings.mockImplementation(async (patch: SettingsPatch) => patch as RuntimeSettings);
});

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

async function go(title: string) {
  await act(async () => {
    fireEvent.click(within(screen.getByRole('navigation', { name: '기능 목록' })).getByText(title));
  });
}

describe('settings working copy across screens', () => {
  it('an unsaved item name shows in the entry form; the label save sends the whole copy', async () => {
    await act(async () => {
      render(<App />);
    });
    await go('입력 설정');
    const names = screen.getByText('품목명 프리셋').closest('.preset-card') as HTMLElement;
    fireEvent.change(within(names).getByRole('textbox'), { target: { value: '모니터' } });
    fireEvent.click(within(names).getByRole('button', { name: '추가' }));

    await go('재고 입력');
    fireEvent.focus(screen.getByPlaceholderText('품목명 입력'));
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['노트북', '모니터']);

    await go('라벨 출력');
    expect(mocked.listPrinters).toHaveBeenCalledTimes(1);
    fireEvent.change(screen.getByLabelText('포트'), { target: { value: '9200' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '설정 저장' }));
    });
    expect(mocked.updateSettings).toHaveBeenCalledTimes(1);
    const patch = mocked.updateSettings.mock.calls[0][0];
    expect(patch).toMatchObject({ printer_port: 9200, sync_api_url: 'https://kept.example' });
    expect(patch.presets!.item_names).toEqual(['노트북', '모니터']);
    expect(Object.keys(patch)).toHaveLength(16);
    expect(screen.getByText('설정이 저장되었습니다.')).toBeTruthy();
  });
});
