// Workbook export, template, import, database backup and restore, the QR image redraw, sample
// data and deleting every item. Each action asks for a file or a consent first, then runs one
// command and reports it in one notice; those that change the stored items reload the list.
import { useState } from 'react';
import { api, openFileDialog, saveFileDialog, type DialogFilter } from '../api';
import { PageBanner, PageContent, PanelCard } from '../components/Layout';
import { errorText, type ShowToast, type ToastKind } from '../notices';
import type { ExcelImportResult } from '../types';

// How many sample items one click asks for.
export const SAMPLE_ITEM_COUNT = 500;

const EXCEL_FILTER: DialogFilter = { name: 'Excel 파일', extensions: ['xlsx'] };
const WORKBOOK_FILTER: DialogFilter = { name: 'Excel 파일', extensions: ['xlsx', 'xlsm', 'xls'] };
const DB_FILTER: DialogFilter = { name: 'SQLite DB', extensions: ['db'] };

// Today in UTC as YYYY-MM-DD, for the suggested file names.
export function utcDate(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export function importNotice(result: ExcelImportResult): { message: string; kind: ToastKind } {
  const base = `엑셀 불러오기 완료: ${result.imported_count}건 등록, ${result.skipped_count}건 제외`;
  if (result.errors.length === 0) return { message: base, kind: 'success' };
  return { message: `${base} / ${result.errors[0]}`, kind: 'info' };
}

// One action: what to ask, what to run, how to word the outcome.
interface Action<T> {
  ask: () => Promise<string | null>;
  run: (answer: string) => Promise<T>;
  success: (reply: T, answer: string) => { message: string; kind: ToastKind };
  failurePrefix: string;
  reloads: boolean;
}

const saveTo = (defaultPath: string, filter: DialogFilter) => async () =>
  (await saveFileDialog({ defaultPath, filters: [filter] })) || null;

const openFrom = (filter: DialogFilter) => async () => {
  const path = await openFileDialog({ multiple: false, filters: [filter] });
  return typeof path === 'string' ? path : null;
};

const consent = (question: string) => async () => (window.confirm(question) ? 'yes' : null);

const done = (message: string) => ({ message, kind: 'success' as const });

// The actions, each a constant so the screen only wires them to their buttons.
const action = <T,>(definition: Action<T>) => definition;

const EXPORT_EXCEL = action<string>({
  ask: () => saveTo(`Corvatile_재고_${utcDate()}.xlsx`, EXCEL_FILTER)(),
  run: (path) => api.exportInventoryExcel(path),
  success: (_reply, path) => done(`엑셀 파일로 저장했습니다: ${path}`),
  failurePrefix: '엑셀 저장 실패: ',
  reloads: false,
});
const EXPORT_TEMPLATE = action<string>({
  ask: saveTo('Corvatile_등록서식.xlsx', EXCEL_FILTER),
  run: (path) => api.exportInventoryTemplate(path),
  success: (_reply, path) => done(`서식 파일을 저장했습니다: ${path}`),
  failurePrefix: '서식 저장 실패: ',
  reloads: false,
});
const IMPORT_EXCEL = action<ExcelImportResult>({
  ask: openFrom(WORKBOOK_FILTER),
  run: (path) => api.importInventoryExcel(path),
  success: (result) => importNotice(result),
  failurePrefix: '엑셀 불러오기 실패: ',
  reloads: true,
});
const BACKUP = action({
  ask: () => saveTo(`Corvatile_DB_${utcDate()}.db`, DB_FILTER)(),
  run: (path) => api.backupDatabase(path),
  success: (result) => done(result.message),
  failurePrefix: 'DB 백업 실패: ',
  reloads: false,
});
const RESTORE = action({
  ask: openFrom(DB_FILTER),
  run: (path) => api.restoreDatabase(path),
  success: (result) => done(result.message),
  failurePrefix: 'DB 복원 실패: ',
  reloads: true,
});
const REGENERATE_QR = action({
  ask: consent('로컬에 캐시된 QR 이미지를 모두 삭제하고 600px로 다시 생성하시겠습니까?\n\n(로컬 DB 기준으로 재생성합니다.)'),
  run: () => api.regenerateAllQrImages(),
  success: (result) => done(`🖼 ${result.message}`),
  failurePrefix: 'QR 재생성 실패: ',
  reloads: false,
});
const SAMPLE_DATA = action({
  ask: consent('로컬 DB에 더미 데이터 500건을 생성하시겠습니까?\n(사진 placeholder 자동 생성 포함)'),
  run: () => api.generateLocalDummyData(SAMPLE_ITEM_COUNT),
  success: (result) => done(result.message),
  failurePrefix: '더미 생성 실패: ',
  reloads: true,
});
const CLEAR_ALL = action({
  ask: consent('로컬 DB의 모든 재고를 삭제하시겠습니까?\n\n이 작업은 되돌릴 수 없습니다.'),
  run: () => api.clearLocalInventory(),
  success: (result) => done(`초기화 완료 — ${result.message}`),
  failurePrefix: '초기화 실패: ',
  reloads: true,
});

export function ExcelBackupPage({ onRefresh, showToast }: { onRefresh: () => void; showToast: ShowToast }) {
  const { busy, start } = useActionRunner(onRefresh, showToast);

  const button = (label: string, variant: string, onClick: () => void) => (
    <button type="button" className={`btn ${variant}`} disabled={busy} onClick={onClick}>
      {label}
    </button>
  );

  return (
    <PageContent>
      <PageBanner
        title="엑셀 / 백업"
        subtitle="재고 목록을 엑셀로 내보내거나 서식으로 일괄 등록하고, 로컬 DB를 백업·복원합니다."
      />
      <PanelCard title="엑셀 입출력" subtitle="재고 목록을 엑셀로 내보내거나, 작성된 서식 파일을 불러와 일괄 등록합니다.">
        <div className="action-grid">
          {button('📊 엑셀로 저장', 'btn-primary', start(EXPORT_EXCEL))}
          {button('📋 불러오기 서식 내보내기', 'btn-secondary', start(EXPORT_TEMPLATE))}
          {button('📥 엑셀 불러오기', 'btn-secondary', start(IMPORT_EXCEL))}
        </div>
        <div className="guide-steps excel-guide-steps">
          <div>① 서식 내보내기로 양식 파일을 저장합니다.</div>
          <div>② 등록서식 시트에 품목 정보를 입력하고, 사진 열에 이미지를 삽입하거나 파일 경로를 입력합니다.</div>
          <div>③ 저장 후 엑셀 불러오기로 일괄 등록합니다. 사진은 자동 인식됩니다.</div>
        </div>
      </PanelCard>
      <PanelCard title="데이터 백업 / 관리" subtitle="로컬 DB 백업·복원 및 QR 이미지 관리">
        <div className="action-grid">
          {button('DB 백업', 'btn-secondary', start(BACKUP))}
          {button('DB 복원', 'btn-secondary', start(RESTORE))}
          {button('🖼 QR 이미지 전체 재생성', 'btn-secondary', start(REGENERATE_QR))}
          {button('샘플 데이터 500건 생성', 'btn-primary', start(SAMPLE_DATA))}
          {button('전체 삭제', 'btn-ghost', start(CLEAR_ALL))}
        </div>
      </PanelCard>
    </PageContent>
  );
}

// Runs one action at a time and reports it. A cancelled dialog or declined question ends the
// action silently, and so does a dialog that fails, before anything is marked busy.
function useActionRunner(onRefresh: () => void, showToast: ShowToast) {
  const [busy, setBusy] = useState(false);
  const start =
    <T,>(action: Action<T>) =>
    async () => {
      const answer = await action.ask().catch(() => null);
      if (!answer) return;
      setBusy(true);
      try {
        const reply = await action.run(answer);
        const { message, kind } = action.success(reply, answer);
        showToast(message, kind);
        if (action.reloads) onRefresh();
      } catch (error) {
        showToast(`${action.failurePrefix}${errorText(error)}`, 'error');
      } finally {
        setBusy(false);
      }
    };
  return { busy, start };
}
