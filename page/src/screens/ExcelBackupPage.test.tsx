// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, openFileDialog, saveFileDialog } from '../api';
import { ExcelBackupPage, importNotice, utcDate } from './ExcelBackupPage';

vi.mock('../api', () => ({
  api: {
    exportInventoryExcel: vi.fn(),
    exportInventoryTemplate: vi.fn(),
    importInventoryExcel: vi.fn(),
    backupDatabase: vi.fn(),
    restoreDatabase: vi.fn(),
    regenerateAllQrImages: vi.fn(),
    generateLocalDummyData: vi.fn(),
    clearLocalInventory: vi.fn(),
  },
  openFileDialog: vi.fn(),
  saveFileDialog: vi.fn(),
}));

const mocked = vi.mocked(api);
const open = vi.mocked(openFileDialog);
const save = vi.mocked(saveFileDialog);
const maintenance = (message: string) => ({ success: true, message, path: '/data' });

let confirm: ReturnType<typeof vi.fn>;

beforeEach(() => {
  confirm = vi.fn(() => true);
  window.confirm = confirm as unknown as typeof window.confirm;
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-03-01T23:30:00Z')); // 08:30 on 2 March at UTC+9
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.resetAllMocks();
});

function renderPage() {
  const props = { onRefresh: vi.fn(), showToast: vi.fn() };
  render(<ExcelBackupPage {...props} />);
  return props;
}

async function press(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });
}

const buttons = () => screen.getAllByRole('button') as HTMLButtonElement[];

describe('ExcelBackupPage actions', () => {
  // [button, how it asks, command, argument, reply, notice, kind, reloads]
  const cases: [string, 'save' | 'open' | 'confirm', keyof typeof mocked, unknown, unknown, string, string, boolean][] = [
    [
      '📊 엑셀로 저장',
      'save',
      'exportInventoryExcel',
      '/x/a.xlsx',
      '/x/a.xlsx',
      '엑셀 파일로 저장했습니다: /x/a.xlsx',
      'success',
      false,
    ],
    [
      '📋 불러오기 서식 내보내기',
      'save',
      'exportInventoryTemplate',
      '/x/t.xlsx',
      '/x/t.xlsx',
      '서식 파일을 저장했습니다: /x/t.xlsx',
      'success',
      false,
    ],
    [
      '📥 엑셀 불러오기',
      'open',
      'importInventoryExcel',
      '/x/in.xlsx',
      { imported_count: 3, skipped_count: 0, errors: [] },
      '엑셀 불러오기 완료: 3건 등록, 0건 제외',
      'success',
      true,
    ],
    [
      'DB 백업',
      'save',
      'backupDatabase',
      '/x/b.db',
      maintenance('DB 백업이 완료되었습니다.'),
      'DB 백업이 완료되었습니다.',
      'success',
      false,
    ],
    [
      'DB 복원',
      'open',
      'restoreDatabase',
      '/x/b.db',
      maintenance('DB 복원이 완료되었습니다. 목록을 새로고침했습니다.'),
      'DB 복원이 완료되었습니다. 목록을 새로고침했습니다.',
      'success',
      true,
    ],
    [
      '🖼 QR 이미지 전체 재생성',
      'confirm',
      'regenerateAllQrImages',
      undefined,
      maintenance('QR 이미지 재생성 완료: 2건 (수량 재고 건너뜀: 1건)'),
      '🖼 QR 이미지 재생성 완료: 2건 (수량 재고 건너뜀: 1건)',
      'success',
      false,
    ],
    [
      '샘플 데이터 500건 생성',
      'confirm',
      'generateLocalDummyData',
      500,
      maintenance('로컬 더미 500건 생성 완료 (사진 포함)'),
      '로컬 더미 500건 생성 완료 (사진 포함)',
      'success',
      true,
    ],
    [
      '전체 삭제',
      'confirm',
      'clearLocalInventory',
      undefined,
      maintenance('로컬 재고 7건이 삭제되었습니다.'),
      '초기화 완료 — 로컬 재고 7건이 삭제되었습니다.',
      'success',
      true,
    ],
  ];

  it.each(cases)(
    '%s: asks (%s), runs %s, notifies, reloads as it should',
    async (name, ask, command, arg, reply, notice, kind, reloads) => {
      if (ask === 'save') save.mockResolvedValue(String(arg));
      if (ask === 'open') open.mockResolvedValue(String(arg));
      let answer!: (value: unknown) => void;
      (mocked[command] as ReturnType<typeof vi.fn>).mockReturnValue(new Promise((resolve) => (answer = resolve)));
      const { onRefresh, showToast } = renderPage();
      await press(name);
      expect(buttons().every((b) => b.disabled)).toBe(true);
      expect(mocked[command]).toHaveBeenCalledWith(...(arg === undefined ? [] : [arg]));
      await act(async () => answer(reply));
      expect(showToast.mock.calls).toEqual([[notice, kind]]);
      expect(onRefresh).toHaveBeenCalledTimes(reloads ? 1 : 0);
      expect(buttons().every((b) => !b.disabled)).toBe(true);
      expect(confirm).toHaveBeenCalledTimes(ask === 'confirm' ? 1 : 0);
    },
  );

  it.each(cases)('%s: a failure shows its prefix and does not reload', async (name, ask, command) => {
    save.mockResolvedValue('/x/f');
    open.mockResolvedValue('/x/f');
    (mocked[command] as ReturnType<typeof vi.fn>).mockRejectedValue('IO 오류: denied');
    const { onRefresh, showToast } = renderPage();
    await press(name);
    expect(showToast).toHaveBeenCalledTimes(1);
    expect(showToast.mock.calls[0][0]).toMatch(/^[^:]+ 실패: IO 오류: denied$/);
    expect(showToast.mock.calls[0][1]).toBe('error');
    expect(onRefresh).not.toHaveBeenCalled();
    void ask;
  });

  it('cancelled dialogs and declined questions do nothing at all', async () => {
    save.mockResolvedValue('');
    open.mockResolvedValue(null);
    confirm.mockReturnValue(false);
    const { showToast, onRefresh } = renderPage();
    for (const [name] of cases) await press(name);
    expect(Object.values(mocked).every((fn) => fn.mock.calls.length === 0)).toBe(true);
    expect(showToast).not.toHaveBeenCalled();
    expect(onRefresh).not.toHaveBeenCalled();
    expect(buttons().every((b) => !b.disabled)).toBe(true);
  });

  it('a failing dialog ends the action silently', async () => {
    open.mockRejectedValue('dialog failed');
    const { showToast } = renderPage();
    await press('DB 복원');
    expect(mocked.restoreDatabase).not.toHaveBeenCalled();
    expect(showToast).not.toHaveBeenCalled();
  });

  it('offers names with the UTC date and the one filter of each dialog', async () => {
    save.mockResolvedValue(null);
    open.mockResolvedValue(null);
    renderPage();
    await press('📊 엑셀로 저장');
    await press('📋 불러오기 서식 내보내기');
    await press('DB 백업');
    await press('📥 엑셀 불러오기');
    await press('DB 복원');
    expect(save.mock.calls).toEqual([
      [{ defaultPath: 'Corvatile_재고_2025-03-01.xlsx', filters: [{ name: 'Excel 파일', extensions: ['xlsx'] }] }],
      [{ defaultPath: 'Corvatile_등록서식.xlsx', filters: [{ name: 'Excel 파일', extensions: ['xlsx'] }] }],
      [{ defaultPath: 'Corvatile_DB_2025-03-01.db', filters: [{ name: 'SQLite DB', extensions: ['db'] }] }],
    ]);
    expect(open.mock.calls).toEqual([
      [{ multiple: false, filters: [{ name: 'Excel 파일', extensions: ['xlsx', 'xlsm', 'xls'] }] }],
      [{ multiple: false, filters: [{ name: 'SQLite DB', extensions: ['db'] }] }],
    ]);
  });

  it('asks the three questions in their own words', async () => {
    confirm.mockReturnValue(false);
    renderPage();
    await press('🖼 QR 이미지 전체 재생성');
    await press('샘플 데이터 500건 생성');
    await press('전체 삭제');
    expect(confirm.mock.calls).toEqual([
      ['로컬에 캐시된 QR 이미지를 모두 삭제하고 600px로 다시 생성하시겠습니까?\n\n(로컬 DB 기준으로 재생성합니다.)'],
      ['로컬 DB에 더미 데이터 500건을 생성하시겠습니까?\n(사진 placeholder 자동 생성 포함)'],
      ['로컬 DB의 모든 재고를 삭제하시겠습니까?\n\n이 작업은 되돌릴 수 없습니다.'],
    ]);
  });
});

describe('importNotice and utcDate', () => {
  it('shows the first error only, as info', () => {
    expect(importNotice({ imported_count: 3, skipped_count: 2, errors: ['3행: a', '5행: b'] })).toEqual({
      message: '엑셀 불러오기 완료: 3건 등록, 2건 제외 / 3행: a',
      kind: 'info',
    });
    expect(importNotice({ imported_count: 0, skipped_count: 0, errors: ['시트가 비어 있습니다.'] }).message).toBe(
      '엑셀 불러오기 완료: 0건 등록, 0건 제외 / 시트가 비어 있습니다.',
    );
  });

  it('dates by UTC', () => {
    expect(utcDate(new Date('2025-03-01T23:30:00Z'))).toBe('2025-03-01');
  });
});
