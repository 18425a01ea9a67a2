// The selected item: header with status and actions (edit, delete, dispose), and the tabs
// information, history and, for QR items, code. It keeps no item data: every change goes to the
// native side and the returned item goes to App, which hands it back as a new `item`.
import { memo, useEffect, useState } from 'react';
import { api, openFileDialog } from '../api';
import { useTypedTextAction } from '../composition';
import { errorText, type ShowToast } from '../notices';
import { formatDate, isDisposed, isQrItem, remainingQuantity, statusBadgeStyle, statusLabel } from '../rules';
import type { InventoryHistoryEntry, InventoryItem, PresetSet, UpdateInventoryStateRequest } from '../types';
import { ComboBox } from './ComboBox';
import { HistoryList } from './HistoryList';
import { NumberInput } from './NumberInput';

export interface DetailPanelProps {
  item: InventoryItem;
  onUpdated: (item: InventoryItem) => void;
  onDeleted: (qrToken: string) => void;
  showToast: ShowToast;
  presets: PresetSet;
}

type DetailTab = 'info' | 'history' | 'qr';
type QuantityMode = 'add' | 'set';

// Every new item object starts the panel over (tab, form, loaded history and code image). The
// panel is keyed by object identity, so a reply that arrives for an earlier object lands in a
// panel that no longer exists and is dropped.
const objectKeys = new WeakMap<object, number>();
let nextObjectKey = 1;
function objectKey(item: object): number {
  let key = objectKeys.get(item);
  if (key === undefined) {
    key = nextObjectKey++;
    objectKeys.set(item, key);
  }
  return key;
}

// Memoised: the dashboard re-renders on every check-box click, the panel need not.
export const DetailPanel = memo(function DetailPanel(props: DetailPanelProps) {
  return <DetailPanelView key={objectKey(props.item)} {...props} />;
});

const clamp = (value: number, max: number) => Math.min(Math.max(value, 0), Math.max(max, 0));

function DetailPanelView({ item, onUpdated, onDeleted, showToast, presets }: DetailPanelProps) {
  const { activeTab, openTab, historyEntries, codeImage } = useDetailTabs(item, showToast);
  const [editing, setEditing] = useState(false);
  // Lives with the panel, not the form, so leaving the form (cancel, another tab) keeps what was typed.
  const form = useEditForm(item);
  const qr = isQrItem(item);

  const save = () => {
    api.updateStatus(form.request()).then(
      (updated) => {
        onUpdated(updated);
        setEditing(false);
        form.setPhotoSourcePath('');
        showToast('재고 정보가 저장되었습니다.', 'success');
      },
      (error: unknown) => showToast(`저장하지 못했습니다: ${errorText(error)}`, 'error'),
    );
  };

  return (
    <aside className="detail-panel">
      <div className="detail-header">
        <div className="detail-title-row">
          <div>
            <div className="detail-name">{item.item_name}</div>
            <div className="detail-sub">
              {item.item_type}
              {item.item_size !== '' && ` · ${item.item_size}`}
            </div>
          </div>
          <span className="badge" style={statusBadgeStyle(item)}>
            {statusLabel(item)}
          </span>
        </div>
        <div className="detail-code">{item.asset_code || '-'}</div>
        <div className="detail-actions">
          <button type="button" className="btn btn-secondary" onClick={() => setEditing((on) => !on)}>
            {editing ? '취소' : '수정'}
          </button>
          <DeleteAction item={item} onDeleted={onDeleted} showToast={showToast} />
          {!isDisposed(item) && <DisposeAction item={item} onUpdated={onUpdated} showToast={showToast} />}
          {isDisposed(item) && <span className="disposed-badge">폐기됨 {formatDate(item.disposed_at)}</span>}
        </div>
      </div>
      <DetailTabs activeTab={activeTab} qr={qr} onOpenTab={openTab} />
      <div className="detail-content">
        {activeTab === 'info' && !editing && <ItemInfoView item={item} />}
        {activeTab === 'info' && editing && <EditForm item={item} presets={presets} form={form} onSave={save} />}
        {activeTab === 'history' && <HistoryList entries={historyEntries} departmentName={item.department_name} isQr={qr} />}
        {activeTab === 'qr' && <CodeSection item={item} codeImage={codeImage} />}
      </div>
    </aside>
  );
}

// The open tab; the history and the code image are fetched the first time their tab opens.
function useDetailTabs(item: InventoryItem, showToast: ShowToast) {
  const [activeTab, setActiveTab] = useState<DetailTab>('info');
  const [historyEntries, setHistoryEntries] = useState<InventoryHistoryEntry[]>([]);
  const [codeImage, setCodeImage] = useState('');
  const openTab = (tab: DetailTab) => {
    setActiveTab(tab);
    if (tab === 'history' && historyEntries.length === 0) {
      api
        .getHistory(item.qr_token)
        .then(setHistoryEntries, (error: unknown) => showToast(`이력을 불러오지 못했습니다: ${errorText(error)}`, 'error'));
    }
    if (tab === 'qr' && codeImage === '') {
      api
        .getQrImageBase64(item.qr_token)
        .then(setCodeImage, (error: unknown) => showToast(`QR 이미지를 불러오지 못했습니다: ${errorText(error)}`, 'error'));
    }
  };
  return { activeTab, openTab, historyEntries, codeImage };
}

// What the edit form holds, and the update request it makes.
function useEditForm(item: InventoryItem) {
  const [editDepartment, setEditDepartment] = useState(item.department_name);
  const [editOutboundTo, setEditOutboundTo] = useState(item.outbound_to);
  const [quantityMode, setQuantityMode] = useState<QuantityMode>('add');
  const [quantityValue, setQuantityValue] = useState(0);
  const [memo, setMemo] = useState('');
  const [photoSourcePath, setPhotoSourcePath] = useState('');

  const chooseMode = (mode: QuantityMode) => {
    setQuantityMode(mode);
    setQuantityValue(mode === 'add' ? 0 : item.outbound_quantity);
  };

  const request = (): UpdateInventoryStateRequest => {
    let outbound = quantityMode === 'add' ? item.outbound_quantity + quantityValue : quantityValue;
    // A QR item's outbound quantity follows its destination natively; with the destination
    // cleared it goes back to storage instead of being refused for a missing destination.
    if (isQrItem(item) && editOutboundTo === '') outbound = 0;
    return {
      qr_token: item.qr_token,
      department_name: editDepartment,
      outbound_to: editOutboundTo,
      outbound_quantity: outbound,
      note: memo,
      photo_source_path: photoSourcePath,
    };
  };

  return {
    editDepartment,
    setEditDepartment,
    editOutboundTo,
    setEditOutboundTo,
    quantityMode,
    chooseMode,
    quantityValue,
    setQuantityValue,
    memo,
    setMemo,
    photoSourcePath,
    setPhotoSourcePath,
    request,
  };
}

type EditFormState = ReturnType<typeof useEditForm>;

// Deletion asks once more in place before it goes.
function DeleteAction({
  item,
  onDeleted,
  showToast,
}: {
  item: InventoryItem;
  onDeleted: (qrToken: string) => void;
  showToast: ShowToast;
}) {
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const remove = () => {
    api.deleteInventory(item.qr_token).then(
      () => {
        onDeleted(item.qr_token);
        showToast('재고 항목을 삭제했습니다.', 'success');
      },
      (error: unknown) => showToast(`삭제하지 못했습니다: ${errorText(error)}`, 'error'),
    );
  };
  return confirmingDelete ? (
    <>
      <span className="confirm-text">삭제할까요?</span>
      <button type="button" className="btn btn-danger" onClick={remove}>
        확인
      </button>
      <button type="button" className="btn btn-secondary" onClick={() => setConfirmingDelete(false)}>
        취소
      </button>
    </>
  ) : (
    <button type="button" className="btn btn-danger-outline" onClick={() => setConfirmingDelete(true)}>
      삭제
    </button>
  );
}

// Disposal cannot be undone, so it asks first, with an optional reason.
function DisposeAction({
  item,
  onUpdated,
  showToast,
}: {
  item: InventoryItem;
  onUpdated: (item: InventoryItem) => void;
  showToast: ShowToast;
}) {
  const [disposing, setDisposing] = useState(false);
  const [disposeNote, setDisposeNote] = useState('');
  const dispose = useTypedTextAction(() => {
    api.disposeItem({ qr_token: item.qr_token, note: disposeNote }).then(
      (updated) => {
        onUpdated(updated);
        setDisposing(false);
        setDisposeNote('');
        showToast('폐기 처리가 완료되었습니다.', 'success');
      },
      (error: unknown) => showToast(`폐기 처리를 실패했습니다: ${errorText(error)}`, 'error'),
    );
  });
  return disposing ? (
    <div className="dispose-confirm-box">
      <span className="confirm-text">폐기 처리하면 복구할 수 없습니다.</span>
      <input
        type="text"
        className="dispose-note-input"
        placeholder="폐기 사유 (선택)"
        value={disposeNote}
        onChange={(e) => setDisposeNote(e.target.value)}
      />
      <button type="button" className="btn btn-dispose" {...dispose.buttonProps}>
        폐기 확인
      </button>
      <button
        type="button"
        className="btn btn-secondary"
        onClick={() => {
          setDisposing(false);
          setDisposeNote('');
        }}
      >
        취소
      </button>
    </div>
  ) : (
    <button type="button" className="btn btn-dispose-outline" onClick={() => setDisposing(true)}>
      폐기
    </button>
  );
}

function DetailTabs({
  activeTab,
  qr,
  onOpenTab,
}: {
  activeTab: DetailTab;
  qr: boolean;
  onOpenTab: (tab: DetailTab) => void;
}) {
  return (
    <div className="tabs">
      {([['info', '정보'], ['history', '이력'], ...(qr ? [['qr', '코드']] : [])] as [DetailTab, string][]).map(
        ([key, title]) => (
          <button
            key={key}
            type="button"
            className={activeTab === key ? 'tab tab-active' : 'tab'}
            onClick={() => onOpenTab(key)}
          >
            {title}
          </button>
        ),
      )}
    </div>
  );
}

function EditForm({
  item,
  presets,
  form,
  onSave,
}: {
  item: InventoryItem;
  presets: PresetSet;
  form: EditFormState;
  onSave: () => void;
}) {
  const save = useTypedTextAction(onSave);
  return (
    <div className="edit-form">
      <label className="field">
        <span className="field-label">부서</span>
        <ComboBox
          value={form.editDepartment}
          onChange={form.setEditDepartment}
          options={presets.departments}
          placeholder="부서 선택"
        />
      </label>
      <label className="field">
        <span className="field-label">출고 부서</span>
        <ComboBox
          value={form.editOutboundTo}
          onChange={form.setEditOutboundTo}
          options={presets.outbound_targets}
          placeholder="출고 부서 (없으면 비워두세요)"
        />
      </label>
      {!isQrItem(item) && <QuantityEditor item={item} form={form} />}
      <label className="field">
        <span className="field-label">메모</span>
        <input
          type="text"
          className="field-input"
          placeholder="변경 사유"
          value={form.memo}
          onChange={(e) => form.setMemo(e.target.value)}
        />
      </label>
      <PhotoField path={form.photoSourcePath} onPath={form.setPhotoSourcePath} />
      <button type="button" className="btn btn-primary" {...save.buttonProps}>
        저장
      </button>
    </div>
  );
}

// A counted item's outbound quantity: added to, or set outright, with what the save would leave.
function QuantityEditor({ item, form }: { item: InventoryItem; form: EditFormState }) {
  const { quantityMode, quantityValue } = form;
  const remaining = remainingQuantity(item);
  const quantityMax = quantityMode === 'add' ? remaining : item.inbound_quantity;
  return (
    <div className="qty-edit-section">
      <div className="qty-current-summary">
        <span className="qty-badge">
          입고 <strong>{item.inbound_quantity}</strong>
        </span>
        <span className="qty-badge">
          출고 <strong>{item.outbound_quantity}</strong>
        </span>
        <span className="qty-badge qty-badge-remain">
          잔여 <strong>{remaining}</strong>
        </span>
      </div>
      <div className="qty-mode-tabs">
        <button
          type="button"
          className={quantityMode === 'add' ? 'qty-mode-btn active' : 'qty-mode-btn'}
          onClick={() => form.chooseMode('add')}
        >
          추가 출고
        </button>
        <button
          type="button"
          className={quantityMode === 'set' ? 'qty-mode-btn active' : 'qty-mode-btn'}
          onClick={() => form.chooseMode('set')}
        >
          총량 직접 수정
        </button>
      </div>
      <label className="field">
        <span className="field-label">{quantityMode === 'add' ? '이번 출고 수량' : '총 출고 수량'}</span>
        <NumberInput
          className="field-input"
          min={0}
          max={quantityMax}
          placeholder={quantityMode === 'add' ? '0' : undefined}
          value={quantityValue}
          onNumber={(value) => form.setQuantityValue(clamp(value, quantityMax))}
        />
      </label>
      {quantityMode === 'add' && quantityValue === 0 ? (
        <div className="qty-hint">잔여 {remaining}개 중 이번에 출고할 수량을 입력하세요</div>
      ) : (
        <div className="qty-preview">
          저장 후 → 출고 <strong>{quantityMode === 'add' ? item.outbound_quantity + quantityValue : quantityValue}</strong>개
          / 잔여{' '}
          <strong>{quantityMode === 'add' ? remaining - quantityValue : item.inbound_quantity - quantityValue}</strong>개
        </div>
      )}
    </div>
  );
}

// A new photo to store with the save, chosen in the file dialog; none keeps the current one.
function PhotoField({ path, onPath }: { path: string; onPath: (path: string) => void }) {
  const choosePhoto = () => {
    openFileDialog({ multiple: false, filters: [{ name: '이미지', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] }).then(
      (chosen) => {
        if (typeof chosen === 'string') onPath(chosen);
      },
      () => undefined,
    );
  };
  return (
    <div className="field">
      <span className="field-label">사진 변경</span>
      <div className="photo-row">
        <input type="text" className="field-input" readOnly value={path || '변경 없음'} />
        <button type="button" className="btn btn-secondary" onClick={choosePhoto}>
          찾기
        </button>
        {path !== '' && (
          <button type="button" className="btn btn-ghost" onClick={() => onPath('')}>
            지우기
          </button>
        )}
      </div>
    </div>
  );
}

function CodeSection({ item, codeImage }: { item: InventoryItem; codeImage: string }) {
  return (
    <section className="qr-section">
      {codeImage !== '' ? (
        <img className="qr-image" src={`data:image/png;base64,${codeImage}`} alt={`${item.asset_code} 코드`} />
      ) : (
        <div className="qr-loading">코드 이미지를 불러오는 중입니다.</div>
      )}
      <div className="qr-asset-code">{item.asset_code || '-'}</div>
      <div className="qr-url">토큰: {item.qr_token}</div>
    </section>
  );
}

export function ItemInfoView({ item }: { item: InventoryItem }) {
  const [photoDataUrl, setPhotoDataUrl] = useState<string | null>(null);
  const photoPath = item.photo_path;

  useEffect(() => {
    let current = true;
    setPhotoDataUrl(null);
    if (photoPath !== '') {
      api.getPhotoBase64(photoPath).then((reply) => {
        if (current && reply) setPhotoDataUrl(reply);
      });
    }
    return () => {
      current = false;
    };
  }, [photoPath]);

  const qr = isQrItem(item);
  const rows: [string, string | number, string?][] = [
    ['품목명', item.item_name],
    ['종류', item.item_type],
  ];
  if (item.item_size !== '') rows.push(['규격', item.item_size]);
  rows.push(
    ['부서', item.department_name],
    ['상태', statusLabel(item)],
    ['신규 여부', item.is_new ? '신규' : '기존'],
    ['자산코드', item.asset_code || '-', 'mono'],
    ['입고 수량', item.inbound_quantity],
    ['출고 수량', item.outbound_quantity],
  );
  if (!qr) rows.push(['잔여 수량', remainingQuantity(item), 'remain-text']);
  if (item.outbound_to !== '') rows.push(['출고 부서', item.outbound_to]);
  rows.push(['등록일시', formatDate(item.created_at)], ['수정일시', formatDate(item.updated_at)]);

  return (
    <>
      <table className="info-table">
        <tbody>
          {rows.map(([label, value, className]) => (
            <tr key={label}>
              <th>{label}</th>
              <td className={className}>{value}</td>
            </tr>
          ))}
          {isDisposed(item) && (
            <tr>
              <th>폐기일시</th>
              <td style={{ color: '#6b7280', fontWeight: 600 }}>{formatDate(item.disposed_at)}</td>
            </tr>
          )}
        </tbody>
      </table>
      {photoPath !== '' && (
        <div className="photo-container">
          {photoDataUrl ? (
            <img className="item-photo" src={photoDataUrl} alt="재고 사진" />
          ) : (
            <div className="photo-path">
              사진 <strong>{photoPath}</strong>
            </div>
          )}
        </div>
      )}
    </>
  );
}
