// The preset lists offered by the entry form and the detail panel's edit form. Edits go into
// App's working copy at once and are stored only by "저장" (App's settings save).
import { PageBanner, PageContent, PanelCard } from '../components/Layout';
import { PresetEditor } from '../components/PresetEditor';
import type { PresetSet, RuntimeSettings } from '../types';

export function PresetsPage({
  cfg,
  saving,
  onPatchPresets,
  onSave,
}: {
  cfg: RuntimeSettings | null | undefined;
  saving: boolean;
  onPatchPresets: (patch: Partial<PresetSet>) => void;
  onSave: () => void;
}) {
  return (
    <PageContent>
      <PageBanner title="입력 설정" subtitle="부서, 품목명, 품목 분류 드롭다운 목록을 여기서 추가·수정·삭제합니다." />
      {!cfg ? (
        <PanelCard title="프리셋" subtitle="설정을 불러오는 중입니다.">
          <div className="empty-inline">설정을 불러오는 중입니다.</div>
        </PanelCard>
      ) : (
        <>
          <div className="preset-hint">목록에서 값을 선택하면 입력칸에 들어가고, 같은 입력칸으로 추가/수정/삭제합니다.</div>
          <div className="preset-workspace">
            <div className="preset-column">
              {/* Destinations have no editor of their own: they follow the departments. */}
              <PresetEditor
                title="부서 프리셋"
                subtitle="물품을 관리하는 부서나 팀을 미리 등록해 드롭다운에서 선택합니다."
                placeholder="예: 총무팀"
                values={cfg.presets.departments}
                onChange={(list) => onPatchPresets({ departments: list, outbound_targets: list })}
              />
            </div>
            <div className="preset-column">
              <PresetEditor
                title="품목명 프리셋"
                subtitle="자주 등록하는 품목명을 미리 저장해 입력 화면에서 빠르게 고릅니다."
                placeholder="예: 사무용 의자"
                values={cfg.presets.item_names}
                onChange={(list) => onPatchPresets({ item_names: list })}
              />
              <PresetEditor
                title="품목 분류 프리셋"
                subtitle="가구, 전자기기, 소모품처럼 반복되는 품목 분류를 저장합니다."
                placeholder="예: 가구"
                values={cfg.presets.item_types}
                onChange={(list) => onPatchPresets({ item_types: list })}
              />
            </div>
          </div>
          <div className="panel-actions sticky-actions">
            <button type="button" className="btn btn-primary" disabled={saving} onClick={onSave}>
              {saving ? '저장 중...' : '저장'}
            </button>
          </div>
        </>
      )}
    </PageContent>
  );
}
