// The label-printing part of the working copy: code type, printer, network address, label size
// and copies. Every edit goes into the working copy at once; "설정 저장" stores it. Printing
// itself starts from the saved settings, so a change here reaches labels only once saved.
import { useTypedTextAction } from '../composition';
import { FieldLabel, PageBanner, PageContent, PanelCard } from '../components/Layout';
import { NumberInput } from '../components/NumberInput';
import type { PlatformInfo, RuntimeSettings, SettingsPatch } from '../types';

type NumberKey = 'printer_port' | 'label_width_mm' | 'label_height_mm' | 'label_copies';

export function LabelSettingsPage({
  cfg,
  platform,
  printerList,
  printerLoading,
  saving,
  onPatch,
  onSave,
  onRefreshPrinters,
}: {
  cfg: RuntimeSettings | null | undefined;
  platform: PlatformInfo;
  printerList: readonly string[];
  printerLoading: boolean;
  saving: boolean;
  onPatch: (patch: SettingsPatch) => void;
  onSave: () => void;
  onRefreshPrinters: () => void;
}) {
  const save = useTypedTextAction(onSave);
  const banner = (
    <PageBanner
      title="라벨 출력"
      subtitle="Zebra ZD-421T와 일반 Windows 프린터용 라벨 설정을 관리합니다. 코드 형식(QR / 바코드)을 선택할 수 있습니다."
    />
  );
  if (!cfg) {
    return (
      <PageContent>
        {banner}
        <PanelCard title="프린터 설정" subtitle="설정을 불러오는 중입니다.">
          <div className="empty-inline">설정을 불러오는 중입니다.</div>
        </PanelCard>
      </PageContent>
    );
  }

  const storedNotListed = cfg.printer_name !== '' && !printerList.includes(cfg.printer_name);

  return (
    <PageContent>
      {banner}
      <PanelCard title="프린터 및 라벨 규격" subtitle="PC에서 사용할 프린터와 라벨 크기를 저장합니다.">
        <div className="settings-grid">
          <CodeTypeField barcode={cfg.code_type === 'barcode'} onPatch={onPatch} />
          <PrinterField
            printerName={cfg.printer_name}
            printerList={printerList}
            storedNotListed={storedNotListed}
            disabled={printerLoading || !platform.has_printer}
            onPatch={onPatch}
            onRefreshPrinters={onRefreshPrinters}
          />
          <div className="settings-grid two">
            <FieldLabel label="IP 주소">
              <input
                className="field-input"
                value={cfg.printer_host}
                onChange={(event) => onPatch({ printer_host: event.target.value })}
              />
            </FieldLabel>
            <NumberField label="포트" field="printer_port" min={1} max={65535} cfg={cfg} onPatch={onPatch} />
          </div>
          <div className="settings-grid three">
            <NumberField label="폭(mm)" field="label_width_mm" cfg={cfg} onPatch={onPatch} />
            <NumberField label="높이(mm)" field="label_height_mm" cfg={cfg} onPatch={onPatch} />
            <NumberField label="매수" field="label_copies" min={1} cfg={cfg} onPatch={onPatch} />
          </div>
        </div>
        <div className="panel-actions">
          <button type="button" className="btn btn-primary" disabled={saving} {...save.buttonProps}>
            {saving ? '저장 중...' : '설정 저장'}
          </button>
        </div>
      </PanelCard>
    </PageContent>
  );
}

function CodeTypeField({ barcode, onPatch }: { barcode: boolean; onPatch: (patch: SettingsPatch) => void }) {
  // Looks like a FieldLabel but is no label element: a label would hand a click on its caption
  // to the first button and switch the code type to QR.
  return (
    <div className="field">
      <span className="field-label">코드 형식</span>
      <div className="photo-row" role="radiogroup" aria-label="코드 형식">
        <button
          type="button"
          className={barcode ? 'btn btn-secondary' : 'btn btn-primary'}
          aria-pressed={!barcode}
          onClick={() => onPatch({ code_type: 'qr' })}
        >
          ▣ QR 코드
        </button>
        <button
          type="button"
          className={barcode ? 'btn btn-primary' : 'btn btn-secondary'}
          aria-pressed={barcode}
          onClick={() => onPatch({ code_type: 'barcode' })}
        >
          ||||| 바코드 (Code128)
        </button>
      </div>
    </div>
  );
}

// The installed printers, with the stored one kept as a choice when the list lacks it.
function PrinterField({
  printerName,
  printerList,
  storedNotListed,
  disabled,
  onPatch,
  onRefreshPrinters,
}: {
  printerName: string;
  printerList: readonly string[];
  storedNotListed: boolean;
  disabled: boolean;
  onPatch: (patch: SettingsPatch) => void;
  onRefreshPrinters: () => void;
}) {
  return (
    <FieldLabel label="프린터">
      <div className="photo-row">
        <select
          className="field-input"
          value={printerName}
          disabled={disabled}
          onChange={(event) => onPatch({ printer_name: event.target.value })}
        >
          <option value="">프린터 선택</option>
          {printerList.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
          {storedNotListed && <option value={printerName}>{printerName} (현재 설정)</option>}
        </select>
        <button type="button" className="btn btn-secondary" disabled={disabled} onClick={onRefreshPrinters}>
          갱신
        </button>
      </div>
    </FieldLabel>
  );
}

// An emptied number field writes 0. The field's minimum and maximum only steer its stepping; the
// save decides what it accepts.
function NumberField({
  label,
  field,
  min,
  max,
  cfg,
  onPatch,
}: {
  label: string;
  field: NumberKey;
  min?: number;
  max?: number;
  cfg: RuntimeSettings;
  onPatch: (patch: SettingsPatch) => void;
}) {
  return (
    <FieldLabel label={label}>
      <NumberInput
        className="field-input"
        min={min}
        max={max}
        value={cfg[field]}
        onNumber={(value) => onPatch({ [field]: value })}
      />
    </FieldLabel>
  );
}
