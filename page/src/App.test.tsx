// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from './App';
import { api } from './api';
import { ToastStack } from './components/ToastStack';
import { fakeTextWidths, makeItem, makeSettings } from './test-support';

// The guide screen fails to render while `guide.fails` holds.
const guide = vi.hoisted(() => ({ fails: false }));
vi.mock('./screens/GuidePage', async (original) => {
  const { GuidePage } = await original<typeof import('./screens/GuidePage')>();
  return {
    GuidePage: () => {
      if (guide.fails) throw new Error('안내 화면 실패');
      return <GuidePage />;
    },
  };
});

vi.mock('./api', () => ({
  api: {
    listInventory: vi.fn(),
    getSettings: vi.fn(),
    getPlatformInfo: vi.fn(),
    listPrinters: vi.fn(),
  },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  mocked.listInventory.mockResolvedValue([makeItem(), makeItem()]);
  mocked.getSettings.mockResolvedValue(makeSettings());
  mocked.getPlatformInfo.mockResolvedValue({ os: 'windows', is_mobile: false, has_camera: false, has_printer: true });
  mocked.listPrinters.mockResolvedValue([]);
  fakeTextWidths();
  guide.fails = false;
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe('App', () => {
  it('shows the whole list count in the header with digit grouping', async () => {
    // The long list arrives while a screen without a table is shown, to keep the test quick.
    let finish: (list: ReturnType<typeof makeItem>[]) => void = () => undefined;
    mocked.listInventory.mockReturnValueOnce(
      new Promise((resolve) => {
        finish = resolve;
      }),
    );
    const { container } = render(<App />);
    // Before the first list the count is unknown, and the dashboard shows its loading state.
    expect(container.querySelector('.hero-status strong')?.textContent).toBe('-');
    expect(container.querySelector('.table-toolbar')?.textContent).toContain('불러오는 중...');
    expect([...container.querySelectorAll('.stat-card strong')].map((s) => s.textContent)).toEqual(['-', '-', '-', '-']);
    fireEvent.click(within(screen.getByRole('navigation', { name: '기능 목록' })).getByText('운영 안내'));
    finish(Array.from({ length: 1234 }, () => makeItem()));
    await waitFor(() => expect(container.querySelector('.hero-status strong')?.textContent).toBe('1,234건'));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('재고 파악 프로그램');
  });

  it('counts the whole list in the header while the dashboard filter hides items', async () => {
    mocked.listInventory.mockResolvedValue([
      makeItem({ item_name: '의자' }),
      makeItem({ item_name: '책상' }),
      makeItem({ item_name: '책장' }),
    ]);
    const { container } = render(<App />);
    await waitFor(() => expect(container.querySelector('.hero-status strong')?.textContent).toBe('3건'));
    fireEvent.change(screen.getByPlaceholderText('예: 겨울 / 의자 / QR 토큰'), { target: { value: '의자' } });
    expect(container.querySelector('.table-toolbar')?.textContent).toContain('총 1건 전체 3건 중 필터 적용');
    expect(container.querySelector('.hero-status strong')?.textContent).toBe('3건');
  });

  it('keeps notices when the section changes and runs a reload from the sidebar', async () => {
    mocked.listInventory.mockRejectedValueOnce('IO 오류: disk');
    const { container } = render(<App />);
    await waitFor(() => expect(container.querySelectorAll('.toast')).toHaveLength(1));
    // A failed first list leaves a list known to be empty.
    expect(container.querySelector('.hero-status strong')?.textContent).toBe('0건');
    const nav = screen.getByRole('navigation', { name: '기능 목록' });
    fireEvent.click(within(nav).getByText('운영 안내'));
    expect(container.querySelector('.nav-button-active')?.textContent).toContain('운영 안내');
    expect(container.querySelectorAll('.toast')).toHaveLength(1);
    fireEvent.click(screen.getByText('목록 새로고침', { selector: '.sidebar-footer button' }));
    await waitFor(() => expect(container.querySelector('.hero-status strong')?.textContent).toBe('2건'));
    expect(mocked.listInventory).toHaveBeenCalledTimes(2);
    // The notices follow the shell, outside it.
    expect(container.querySelector('.root-shell + .toast-container')).not.toBeNull();
  });
});

describe('a screen that fails to render', () => {
  it('shows the message in its section; the header, the sidebar and the other screens keep working', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    guide.fails = true;
    const { container } = render(<App />);
    await waitFor(() => expect(container.querySelector('.hero-status strong')?.textContent).toBe('2건'));
    const nav = screen.getByRole('navigation', { name: '기능 목록' });
    fireEvent.click(within(nav).getByText('운영 안내'));
    const alert = within(container.querySelector('main.section-area') as HTMLElement).getByRole('alert');
    expect(alert.textContent).toContain('화면을 표시하는 중 오류가 발생했습니다.');
    expect(alert.textContent).toContain('안내 화면 실패');
    expect(container.querySelector('.hero-status strong')?.textContent).toBe('2건');
    // The retry draws the screen again once it can be drawn; another section is drawn at once.
    guide.fails = false;
    fireEvent.click(screen.getByText('화면 다시 표시'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(container.querySelector('.page-banner h2')?.textContent).toBe('운영 안내');
    guide.fails = true;
    fireEvent.click(within(nav).getByText('대시보드'));
    expect(container.querySelector('.page-banner h2')?.textContent).toBe('대시보드');
  });
});

describe('ToastStack', () => {
  it('titles each notice by its kind and keeps the list order', () => {
    const { container } = render(
      <ToastStack
        toasts={[
          { id: 1, message: '저장됨', type: 'success' },
          { id: 2, message: '<b>실패</b>', type: 'error' },
          { id: 3, message: '알려드림', type: 'info' },
        ]}
      />,
    );
    const toasts = [...container.querySelectorAll('.toast-container > .toast')];
    expect(toasts.map((t) => t.className)).toEqual(['toast toast-success', 'toast toast-error', 'toast toast-info']);
    expect(toasts.map((t) => [t.querySelector('strong')?.textContent, t.textContent])).toEqual([
      ['완료', '완료저장됨'],
      ['오류', '오류<b>실패</b>'],
      ['알림', '알림알려드림'],
    ]);
    expect(container.querySelector('b')).toBeNull();
  });

  it('shows an empty container without notices', () => {
    const { container } = render(<ToastStack toasts={[]} />);
    expect(container.querySelector('.toast-container')?.childElementCount).toBe(0);
  });
});
