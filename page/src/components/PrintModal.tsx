// The print dialog of one item: the A4 detail sheet, printed through the browser, and for QR
// items the label tab, which sends one label to a label printer or prints it at its own size.
// It is drawn straight into the body, outside #root, because every browser print hides #root.
// What the label tab changes lives only until the dialog closes; the settings are never written.
import { useEffect, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { api } from '../api';
import { printSingleLabel } from '../browserPrint';
import { useTypedTextAction } from '../composition';
import { useInertPage } from '../inertPage';
import {
  LABEL_SIZE_PRESETS,
  canSendLabel,
  fallbackLabelCode,
  isDocumentPrinterTarget,
  labelCodeLines,
  labelConfigFromSettings,
  labelSizeText,
  matchingSizePreset,
  printEventLabel,
} from '../labelRules';
import { errorText } from '../notices';
import {
  LOCATION_ARROW,
  formatDate,
  historyStatusText,
  isQrItem,
  previousLocation,
  remainingQuantity,
  statusBadgeStyle,
  statusLabel,
} from '../rules';
import type { InventoryHistoryEntry, InventoryItem, LabelPrintConfig, RuntimeSettings } from '../types';
import { NumberInput } from './NumberInput';

type PrintTab = 'detail' | 'label';

interface PrintResult {
  ok: boolean;
  text: string;
}

// The widest the label preview gets, in pixels, and its pixels per millimetre below that.
const PREVIEW_MAX_PX = 360;
const PREVIEW_PX_PER_MM = 3.2;

export function PrintModal({
  item,
  settings,
  onClose,
}: {
  item: InventoryItem;
  settings: RuntimeSettings | null | undefined;
  onClose: () => void;
}) {
  useInertPage();
  const qrItem = isQrItem(item);
  const { photo, qrImage, history } = usePrintMedia(item, qrItem);
  const [tab, setTab] = useState<PrintTab>('detail');
  const [config, setConfig] = useState<LabelPrintConfig>(() => labelConfigFromSettings(settings));
  const { printers, requestPrinters } = useDialogPrinterList();
  const { busy, result, sendLabel } = useLabelJob(item, config);

  const chooseTab = (next: PrintTab) => {
    if (next === 'label' && tab !== 'label') requestPrinters();
    setTab(next);
  };

  const patchConfig = (patch: Partial<LabelPrintConfig>) => setConfig((c) => ({ ...c, ...patch }));

  const codeLines = labelCodeLines(item.asset_code, fallbackLabelCode(item.qr_token));

  const printLabel = () =>
    printSingleLabel({
      widthMm: config.width_mm,
      heightMm: config.height_mm,
      qrImage,
      itemName: item.item_name,
      codeLines,
      itemType: item.item_type,
    });

  return createPortal(
    <div className="overlay print-modal-overlay" role="presentation" onClick={onClose}>
      <div className="print-modal" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
        <PrintModalToolbar tab={tab} qrItem={qrItem} onChooseTab={chooseTab} onClose={onClose} />
        {tab === 'detail' ? (
          <DetailSheet item={item} qrItem={qrItem} photo={photo} qrImage={qrImage} history={history} />
        ) : (
          <LabelPanel
            item={item}
            config={config}
            qrImage={qrImage}
            codeLines={codeLines}
            printers={printers}
            busy={busy}
            result={result}
            onPatch={patchConfig}
            onSend={sendLabel}
            onPrint={printLabel}
          />
        )}
      </div>
    </div>,
    document.body,
  );
}

// The item's photo, QR image and history, asked for once per opening; answers that arrive after
// closing are dropped.
function usePrintMedia(item: InventoryItem, qrItem: boolean) {
  const [photo, setPhoto] = useState<string | null>(null);
  const [qrImage, setQrImage] = useState<string | null>(null);
  const [history, setHistory] = useState<InventoryHistoryEntry[]>([]);
  useEffect(() => {
    let open = true;
    if (item.photo_path) {
      api.getPhotoBase64(item.photo_path).then((url) => {
        if (open && url) setPhoto(url);
      });
    }
    if (qrItem) {
      api.getQrImageBase64(item.qr_token).then(
        (image) => {
          if (open && image) setQrImage(image);
        },
        () => undefined,
      );
    }
    api.getHistory(item.qr_token).then(
      (entries) => {
        if (open) setHistory(entries);
      },
      () => undefined,
    );
    return () => {
      open = false;
    };
    // The item is fixed for the life of the dialog, so this runs once.
  }, []);
  return { photo, qrImage, history };
}

// The print dialog's own printer list, asked for again on each request (every entry into the
// label tab); an empty answer keeps the list there is.
function useDialogPrinterList() {
  const [printers, setPrinters] = useState<string[]>([]);
  const [printerRequests, setPrinterRequests] = useState(0);
  useEffect(() => {
    if (printerRequests === 0) return undefined;
    let open = true;
    api.listPrinters().then((names) => {
      if (open && names.length > 0) setPrinters(names);
    });
    return () => {
      open = false;
    };
  }, [printerRequests]);
  const requestPrinters = () => setPrinterRequests((n) => n + 1);
  return { printers, requestPrinters };
}

// Sends the label to the label printer and keeps the printer's answer, or the error, to show.
function useLabelJob(item: InventoryItem, config: LabelPrintConfig) {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<PrintResult | null>(null);
  const sendLabel = async () => {
    setResult(null);
    setBusy(true);
    try {
      const reply = await api.printQrLabel(item.qr_token, config);
      setResult({ ok: true, text: String(reply) });
    } catch (error) {
      setResult({ ok: false, text: errorText(error) });
    } finally {
      setBusy(false);
    }
  };
  return { busy, result, sendLabel };
}

function PrintModalToolbar({
  tab,
  qrItem,
  onChooseTab,
  onClose,
}: {
  tab: PrintTab;
  qrItem: boolean;
  onChooseTab: (tab: PrintTab) => void;
  onClose: () => void;
}) {
  return (
    <div className="print-modal-toolbar no-print">
      <div className="print-modal-tabs">
        <button
          type="button"
          className={tab === 'detail' ? 'print-tab-btn is-active' : 'print-tab-btn'}
          onClick={() => onChooseTab('detail')}
        >
          📄 상세 인쇄
        </button>
        {qrItem && (
          <button
            type="button"
            className={tab === 'label' ? 'print-tab-btn is-active' : 'print-tab-btn'}
            onClick={() => onChooseTab('label')}
          >
            🏷 라벨 출력기
          </button>
        )}
      </div>
      <div className="print-modal-actions">
        {tab === 'detail' && (
          <button type="button" className="btn btn-primary" onClick={() => window.print()}>
            🖨 인쇄
          </button>
        )}
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          닫기
        </button>
      </div>
    </div>
  );
}

function DetailSheet({
  item,
  qrItem,
  photo,
  qrImage,
  history,
}: {
  item: InventoryItem;
  qrItem: boolean;
  photo: string | null;
  qrImage: string | null;
  history: InventoryHistoryEntry[];
}) {
  const status = statusLabel(item);
  const sub = [item.item_type, ...(item.item_size ? [item.item_size] : []), item.department_name].join(' · ');
  const rows: [string, ReactNode][] = [
    ['관리코드', <span className="mono">{item.asset_code || '-'}</span>],
    ['품목명', item.item_name],
    ['분류', item.item_type],
    ...(item.item_size ? [['사이즈', item.item_size] as [string, string]] : []),
    ['부서', item.department_name],
    ['상태', status],
    ['신규 여부', item.is_new ? '신규' : '기존'],
    ['입고 수량', item.inbound_quantity],
    ['출고 수량', item.outbound_quantity],
    ...(!qrItem ? [['잔여 수량', remainingQuantity(item)] as [string, number]] : []),
    ...(item.outbound_to ? [['출고 부서', item.outbound_to] as [string, string]] : []),
    ['등록일시', formatDate(item.created_at)],
    ['수정일시', formatDate(item.updated_at)],
  ];
  const [printedAt] = useState(() => new Date().toLocaleString('ko-KR'));

  return (
    <div className="print-content">
      <div className="print-header">
        <div>
          <h1 className="print-title">{item.item_name}</h1>
          <p className="print-sub">{sub}</p>
        </div>
        <span className="print-badge" style={statusBadgeStyle(item)}>
          {status}
        </span>
      </div>
      <div className="print-body">
        <table className="print-table">
          <tbody>
            {rows.map(([heading, value]) => (
              <tr key={heading}>
                <th>{heading}</th>
                <td>{value}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {(photo || qrImage) && <PrintMedia photo={photo} qrImage={qrImage} publicUrl={item.public_url} />}
      </div>
      {history.length > 0 && <PrintHistory history={history} qrItem={qrItem} departmentName={item.department_name} />}
      <div className="print-footer">
        <span>Tolvo QRcode v1.0.7</span>
        <span>출력일시: {printedAt}</span>
      </div>
    </div>
  );
}

function PrintMedia({ photo, qrImage, publicUrl }: { photo: string | null; qrImage: string | null; publicUrl: string }) {
  return (
    <div className="print-media">
      {photo && (
        <div className="print-photo-wrap">
          <div className="print-media-label">사진</div>
          <img className="print-photo" src={photo} alt="재고 사진" />
        </div>
      )}
      {qrImage && (
        <div className="print-qr-wrap">
          <div className="print-media-label">QR 코드</div>
          <img className="print-qr" src={`data:image/png;base64,${qrImage}`} alt="QR" />
          <p className="print-qr-url">{publicUrl}</p>
        </div>
      )}
    </div>
  );
}

function PrintHistory({
  history,
  qrItem,
  departmentName,
}: {
  history: InventoryHistoryEntry[];
  qrItem: boolean;
  departmentName: string;
}) {
  return (
    <div className="print-history">
      <h2 className="print-history-title">변경 이력</h2>
      <table className="print-history-table">
        <thead>
          <tr>
            <th>일시</th>
            <th>구분</th>
            <th>상태</th>
            <th>부서 / 출고 부서</th>
            <th>비고</th>
          </tr>
        </thead>
        <tbody>
          {history.map((entry, index) => (
            <tr key={entry.id ?? `entry-${index}`}>
              <td className="mono">{formatDate(entry.created_at)}</td>
              <td>{printEventLabel(entry.event_type)}</td>
              <td>{historyStatusText(history, index, qrItem)}</td>
              <td>
                <PrintLocation entry={entry} previous={previousLocation(history, index, departmentName)} />
              </td>
              <td>{entry.note || '-'}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

// The place cell of the print sheet: a move is shown as the old place in grey, an arrow and the
// new place in bold.
function PrintLocation({ entry, previous }: { entry: InventoryHistoryEntry; previous: string }) {
  const location = entry.location_text;
  if (entry.event_type === 'disposed') return <>{location || '-'}</>;
  const arrowAt = location.indexOf(LOCATION_ARROW);
  if (arrowAt >= 0) {
    return <Move from={location.slice(0, arrowAt)} to={location.slice(arrowAt + LOCATION_ARROW.length)} />;
  }
  if (previous !== '' && previous !== location && location !== '') {
    return <Move from={previous} to={location} />;
  }
  return <>{location || '-'}</>;
}

function Move({ from, to }: { from: string; to: string }) {
  return (
    <>
      <span className="print-loc-prev">{from}</span>
      <span className="print-loc-arrow">{LOCATION_ARROW}</span>
      <span className="print-loc-next">{to}</span>
    </>
  );
}

function LabelPanel({
  item,
  config,
  qrImage,
  codeLines,
  printers,
  busy,
  result,
  onPatch,
  onSend,
  onPrint,
}: {
  item: InventoryItem;
  config: LabelPrintConfig;
  qrImage: string | null;
  codeLines: string[];
  printers: string[];
  busy: boolean;
  result: PrintResult | null;
  onPatch: (patch: Partial<LabelPrintConfig>) => void;
  onSend: () => void;
  onPrint: () => void;
}) {
  return (
    <div className="label-panel no-print">
      <LabelPreview item={item} config={config} qrImage={qrImage} codeLines={codeLines} />
      <div className="label-config">
        <LabelSizeRow config={config} onPatch={onPatch} />
        <LabelPrinterRows config={config} printers={printers} onPatch={onPatch} />
        <LabelConfigRow label="출력 매수">
          <NumberInput
            className="field-input label-copies-input"
            min={1}
            max={20}
            aria-label="출력 매수"
            value={config.copies}
            onNumber={(copies) => onPatch({ copies: Math.max(1, copies) })}
          />
        </LabelConfigRow>
        <LabelActions config={config} qrImage={qrImage} busy={busy} result={result} onSend={onSend} onPrint={onPrint} />
      </div>
    </div>
  );
}

// The label drawn at its proportions, as wide as its width in millimetres allows.
function LabelPreview({
  item,
  config,
  qrImage,
  codeLines,
}: {
  item: InventoryItem;
  config: LabelPrintConfig;
  qrImage: string | null;
  codeLines: string[];
}) {
  const previewWidth = Math.min(config.width_mm * PREVIEW_PX_PER_MM, PREVIEW_MAX_PX);
  return (
    <div className="label-preview-wrap">
      <div
        className="label-preview"
        style={{ width: `${previewWidth}px`, aspectRatio: `${config.width_mm} / ${config.height_mm}` }}
      >
        {qrImage && <img className="label-preview-qr" src={`data:image/png;base64,${qrImage}`} alt="QR" />}
        <div className="label-preview-text">
          <p className="label-preview-name">{item.item_name}</p>
          {codeLines.map((line, index) => (
            <p className="label-preview-code" key={index}>
              {line}
            </p>
          ))}
          <p className="label-preview-type">{item.item_type}</p>
        </div>
      </div>
      <p className="label-preview-hint">{labelSizeText(config.width_mm, config.height_mm)} · ZPL (Zebra ZD-421T)</p>
    </div>
  );
}

function LabelConfigRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="label-config-row">
      <span className="label-config-label">{label}</span>
      <div className="label-config-controls">{children}</div>
    </div>
  );
}

function LabelSizeRow({
  config,
  onPatch,
}: {
  config: LabelPrintConfig;
  onPatch: (patch: Partial<LabelPrintConfig>) => void;
}) {
  const preset = matchingSizePreset(config.width_mm, config.height_mm);
  return (
    <LabelConfigRow label="라벨 크기">
      {LABEL_SIZE_PRESETS.map((row) => (
        <button
          key={row.key}
          type="button"
          className={row === preset ? 'label-preset-btn is-active' : 'label-preset-btn'}
          onClick={() => onPatch({ width_mm: row.width, height_mm: row.height })}
        >
          {row.label}
        </button>
      ))}
    </LabelConfigRow>
  );
}

// The installed printer to choose, or the address of a network printer to type.
function LabelPrinterRows({
  config,
  printers,
  onPatch,
}: {
  config: LabelPrintConfig;
  printers: string[];
  onPatch: (patch: Partial<LabelPrintConfig>) => void;
}) {
  const selectable = printers.includes(config.printer_name) ? config.printer_name : '';
  return (
    <>
      <LabelConfigRow label="프린터">
        <select
          className="field-input label-printer-select"
          aria-label="프린터"
          value={selectable}
          onChange={(event) => onPatch({ printer_name: event.target.value })}
        >
          <option value="">-- 직접 입력 또는 선택 --</option>
          {printers.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </LabelConfigRow>
      <LabelConfigRow label="프린터 IP">
        <input
          className="field-input"
          aria-label="프린터 IP"
          placeholder="192.168.x.x (TCP 직접 연결 시 입력)"
          value={config.printer_host}
          onChange={(event) => onPatch({ printer_host: event.target.value })}
        />
        <NumberInput
          className="field-input label-port-input"
          min={1}
          max={65535}
          title="포트 (기본 9100)"
          aria-label="포트"
          value={config.printer_port}
          onNumber={(port) => onPatch({ printer_port: port })}
        />
      </LabelConfigRow>
    </>
  );
}

// The two ways to print, the hints on what the target needs, and the label printer's answer.
function LabelActions({
  config,
  qrImage,
  busy,
  result,
  onSend,
  onPrint,
}: {
  config: LabelPrintConfig;
  qrImage: string | null;
  busy: boolean;
  result: PrintResult | null;
  onSend: () => void;
  onPrint: () => void;
}) {
  const send = useTypedTextAction(onSend);
  return (
    <>
      <div className="label-action-row">
        <button
          type="button"
          className="btn btn-primary label-print-btn"
          disabled={!canSendLabel(config, busy)}
          {...send.buttonProps}
        >
          {busy ? '출력 중…' : '라벨 출력기 출력'}
        </button>
        <button type="button" className="btn btn-secondary label-print-btn" disabled={!qrImage} onClick={onPrint}>
          PDF/일반 인쇄
        </button>
      </div>
      {config.printer_name === '' && config.printer_host === '' && (
        <p className="label-config-hint">프린터 이름(USB/로컬) 또는 IP 주소(네트워크) 중 하나를 입력하세요.</p>
      )}
      {isDocumentPrinterTarget(config) && (
        <p className="label-config-hint">PDF 프린터는 ZPL 라벨 출력기 출력이 아니라 PDF/일반 인쇄 버튼을 사용하세요.</p>
      )}
      {result && (
        <div className={result.ok ? 'label-result is-ok' : 'label-result is-err'}>
          {result.ok ? `✅ ${result.text}` : `❌ ${result.text}`}
        </div>
      )}
    </>
  );
}
