// Registers one counted stock item, one QR asset, or a batch of up to 500 QR assets that share
// their texts and photo. The new items go to App's list; the form itself keeps nothing after a
// registration.
import { useState } from 'react';
import { api, openFileDialog } from '../api';
import { useTypedTextAction } from '../composition';
import { ComboBox } from '../components/ComboBox';
import { FieldLabel, PageBanner, PageContent, PanelCard } from '../components/Layout';
import { NumberInput } from '../components/NumberInput';
import { errorText, type ShowToast } from '../notices';
import { EMPTY_PRESETS } from '../rules';
import type { InventoryItem, NewInventoryRequest, PresetSet, RuntimeSettings } from '../types';

// The most one batch registers; the native side refuses more.
export const MAX_BATCH_QUANTITY = 500;

const PHOTO_FILTERS = [{ name: '이미지', extensions: ['jpg', 'jpeg', 'png', 'webp'] }];

interface EntryForm {
  itemName: string;
  itemType: string;
  itemSize: string;
  department: string;
  isNew: boolean;
  quantity: number;
  outboundQuantity: number;
  outboundTo: string;
  photoPath: string;
  generateQr: boolean;
}

const INITIAL_FORM: EntryForm = Object.freeze({
  itemName: '',
  itemType: '',
  itemSize: '',
  department: '',
  isNew: true,
  quantity: 1,
  outboundQuantity: 0,
  outboundTo: '',
  photoPath: '',
  generateQr: true,
});

// An emptied field reads as 0 and is clamped like any other number; fractions are kept.
const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(high, value));

// The first blank required field, as the notice that names it.
function missingField(form: EntryForm): string | null {
  if (form.itemName.trim() === '') return '품목명을 입력하세요.';
  if (form.itemType.trim() === '') return '종류를 입력하세요.';
  if (form.department.trim() === '') return '부서를 입력하세요.';
  return null;
}

export function buildRequest(form: EntryForm, settings: RuntimeSettings | null | undefined): NewInventoryRequest {
  const qr = form.generateQr;
  return {
    item_name: form.itemName.trim(),
    item_type: form.itemType.trim(),
    item_size: form.itemSize.trim(),
    department_name: form.department.trim(),
    is_new: form.isNew,
    asset_code: '',
    inbound_quantity: qr ? 1 : form.quantity,
    outbound_quantity: qr ? 0 : form.outboundQuantity,
    outbound_to: qr ? '' : form.outboundTo.trim(),
    photo_source_path: form.photoPath,
    public_base_url: settings?.public_base_url ?? '',
    generate_qr: qr,
  };
}

export function EntryPage({
  settings,
  onCreated,
  onBatchCreated,
  showToast,
}: {
  settings: RuntimeSettings | null | undefined;
  onCreated: (item: InventoryItem) => void;
  onBatchCreated: (items: InventoryItem[]) => void;
  showToast: ShowToast;
}) {
  const [form, setForm] = useState<EntryForm>(INITIAL_FORM);
  const presets = settings?.presets ?? EMPTY_PRESETS;
  const batch = form.generateQr && form.quantity > 1;
  const reset = () => setForm(INITIAL_FORM);
  const { busy, save } = useEntrySave({ form, settings, batch, onCreated, onBatchCreated, onSaved: reset, showToast });
  const saveAction = useTypedTextAction(save);

  const set = (patch: Partial<EntryForm>) => setForm((f) => ({ ...f, ...patch }));

  const choosePhoto = async () => {
    try {
      const path = await openFileDialog({ multiple: false, filters: PHOTO_FILTERS });
      if (typeof path === 'string') set({ photoPath: path });
    } catch (error) {
      showToast(`파일을 선택하지 못했습니다: ${errorText(error)}`, 'error');
    }
  };

  const saveText = busy
    ? batch
      ? `생성 중 (${form.quantity}개)...`
      : '등록 중...'
    : batch
      ? `QR ${form.quantity}개 생성`
      : '저장';

  return (
    <PageContent>
      <PageBanner
        title="재고 입력"
        subtitle="사진 폴더에서 이미지를 고르고 품목 정보를 저장하면 QR 토큰이 자동 생성됩니다."
      />
      <PanelCard title="품목 등록" subtitle="이 작업 영역에서 품목 정보를 입력하고 바로 저장합니다.">
        <EntryFields form={form} presets={presets} batch={batch} onPatch={set} />
        <FieldLabel label="사진">
          <div className="photo-row">
            <input className="field-input" readOnly value={form.photoPath || '선택된 파일 없음'} />
            <button type="button" className="btn btn-secondary" onClick={choosePhoto}>
              찾기
            </button>
            {form.photoPath && (
              <button type="button" className="btn btn-ghost" onClick={() => set({ photoPath: '' })}>
                지우기
              </button>
            )}
          </div>
        </FieldLabel>
        <div className="panel-actions">
          <button type="button" className="btn btn-secondary" onClick={reset}>
            초기화
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} {...saveAction.buttonProps}>
            {saveText}
          </button>
        </div>
      </PanelCard>
      <PanelCard title="사용 흐름" subtitle="입력 설정의 프리셋이 각 입력칸의 드롭다운 추천값으로 쓰입니다.">
        <div className="guide-steps">
          <div>1. 품목명과 분류, 사이즈를 입력합니다.</div>
          <div>2. 부서와 수량을 입력합니다.</div>
          <div>3. 사진을 선택하고 저장하면 목록과 미리보기에 즉시 반영됩니다.</div>
        </div>
      </PanelCard>
    </PageContent>
  );
}

// Registers the form's item, or for a QR item with a quantity above one as many items, each
// with its own code; the form is cleared only when that succeeded.
function useEntrySave({
  form,
  settings,
  batch,
  onCreated,
  onBatchCreated,
  onSaved,
  showToast,
}: {
  form: EntryForm;
  settings: RuntimeSettings | null | undefined;
  batch: boolean;
  onCreated: (item: InventoryItem) => void;
  onBatchCreated: (items: InventoryItem[]) => void;
  onSaved: () => void;
  showToast: ShowToast;
}) {
  const [busy, setBusy] = useState(false);
  const save = async () => {
    const missing = missingField(form);
    if (missing) {
      showToast(missing, 'error');
      return;
    }
    const req = buildRequest(form, settings);
    setBusy(true);
    try {
      if (batch) {
        const created = await api.createInventoryBatch(req, form.quantity);
        onBatchCreated(created);
        showToast(`QR 관리코드 ${created.length}개가 개별 생성되었습니다.`, 'success');
      } else {
        const created = await api.createInventory(req);
        onCreated(created);
        showToast('재고가 등록되었습니다.', 'success');
      }
      onSaved();
    } catch (error) {
      showToast(`등록하지 못했습니다: ${errorText(error)}`, 'error');
    } finally {
      setBusy(false);
    }
  };
  return { busy, save };
}

// The item's fields; a counted item also takes its outbound quantity and destination, and a QR
// batch says what it will create.
function EntryFields({
  form,
  presets,
  batch,
  onPatch,
}: {
  form: EntryForm;
  presets: PresetSet;
  batch: boolean;
  onPatch: (patch: Partial<EntryForm>) => void;
}) {
  return (
    <div className="entry-grid">
      <FieldLabel label="품목명 *">
        <ComboBox
          value={form.itemName}
          onChange={(itemName) => onPatch({ itemName })}
          options={presets.item_names}
          placeholder="품목명 입력"
        />
      </FieldLabel>
      <FieldLabel label="품목 분류 *">
        <ComboBox
          value={form.itemType}
          onChange={(itemType) => onPatch({ itemType })}
          options={presets.item_types}
          placeholder="품목 분류"
        />
      </FieldLabel>
      <FieldLabel label="사이즈">
        <ComboBox
          value={form.itemSize}
          onChange={(itemSize) => onPatch({ itemSize })}
          options={presets.item_sizes}
          placeholder="규격/사이즈"
        />
      </FieldLabel>
      <FieldLabel label="부서 *">
        <ComboBox
          value={form.department}
          onChange={(department) => onPatch({ department })}
          options={presets.departments}
          placeholder="부서 선택"
        />
      </FieldLabel>
      <FieldLabel label={batch ? '생성 수량' : '입고 수량'}>
        <NumberInput
          className="field-input"
          min={1}
          max={MAX_BATCH_QUANTITY}
          value={form.quantity}
          onNumber={(quantity) => onPatch({ quantity: clamp(quantity, 1, MAX_BATCH_QUANTITY) })}
        />
      </FieldLabel>
      {!form.generateQr && <OutboundFields form={form} presets={presets} onPatch={onPatch} />}
      {batch && (
        <div className="entry-batch-note">
          QR 관리코드 {form.quantity}개가 각각 독립 자산으로 생성됩니다 (QR-000001 × {form.quantity})
        </div>
      )}
      <EntryChecks form={form} onPatch={onPatch} />
    </div>
  );
}

// A counted item may leave in part at once, to a destination.
function OutboundFields({
  form,
  presets,
  onPatch,
}: {
  form: EntryForm;
  presets: PresetSet;
  onPatch: (patch: Partial<EntryForm>) => void;
}) {
  return (
    <>
      <FieldLabel label="출고 수량">
        <NumberInput
          className="field-input"
          min={0}
          max={form.quantity}
          value={form.outboundQuantity}
          onNumber={(outbound) => onPatch({ outboundQuantity: clamp(outbound, 0, form.quantity) })}
        />
      </FieldLabel>
      <FieldLabel label="출고 부서">
        <ComboBox
          value={form.outboundTo}
          onChange={(outboundTo) => onPatch({ outboundTo })}
          options={presets.outbound_targets}
          placeholder="출고 부서"
        />
      </FieldLabel>
    </>
  );
}

function EntryChecks({ form, onPatch }: { form: EntryForm; onPatch: (patch: Partial<EntryForm>) => void }) {
  return (
    <div className="check-row entry-checks">
      <label className="check-label">
        <input type="checkbox" checked={form.isNew} onChange={(event) => onPatch({ isNew: event.target.checked })} />
        신규 자산
      </label>
      <label className="check-label">
        <input
          type="checkbox"
          checked={form.generateQr}
          // Switching kinds drops what the outbound fields held.
          onChange={(event) => onPatch({ generateQr: event.target.checked, outboundQuantity: 0, outboundTo: '' })}
        />
        QR 코드 생성
      </label>
    </div>
  );
}
