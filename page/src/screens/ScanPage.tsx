// Scan lookup: a keyboard-wedge reader types a label's text into the one input and ends it with
// Enter; the item found becomes App's selection and shows in the detail panel below.
import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { flushSync } from 'react-dom';
import { DetailPanel } from '../components/DetailPanel';
import { PageBanner, PageContent, PanelCard } from '../components/Layout';
import { useTypedTextAction } from '../composition';
import type { ShowToast } from '../notices';
import { editPresets } from '../rules';
import type { InventoryItem, RuntimeSettings } from '../types';

export function ScanPage({
  selectedItem,
  settings,
  onLookup,
  onUpdated,
  onDeleted,
  showToast,
}: {
  selectedItem: InventoryItem | null;
  settings: RuntimeSettings | null;
  onLookup: (text: string) => Promise<InventoryItem | null>;
  onUpdated: (item: InventoryItem) => void;
  onDeleted: (qrToken: string) => void;
  showToast: ShowToast;
}) {
  const [text, setText] = useState('');
  const [looking, setLooking] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const presets = useMemo(() => editPresets(settings?.presets), [settings]);

  useEffect(() => input.current?.focus(), []);

  const lookUp = async () => {
    const code = text.trim();
    if (code === '' || looking) return;
    setLooking(true);
    try {
      await onLookup(code);
    } finally {
      // Emptied and drawn at once, not at the next redraw: keys that a reader types before that
      // redraw would read the old text back from the field and glue the next label onto it.
      flushSync(() => {
        setText('');
        setLooking(false);
      });
      input.current?.focus();
    }
  };
  // A reader's Enter comes through the input method after the keys it ends, so it looks up at
  // once; a click on 조회 right after a code typed in Korean waits for its last syllable.
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void lookUp();
  };
  const lookUpClicked = useTypedTextAction(() => void lookUp());

  return (
    <PageContent>
      <PageBanner
        title="QR 조회"
        subtitle="USB QR 리더기로 라벨을 스캔하거나 자산코드/토큰을 입력하면 해당 물품이 바로 조회됩니다."
      />
      <PanelCard title="QR 리더기 스캔" subtitle="입력칸이 항상 포커스되어 있어, QR 리더기로 스캔하면 자동으로 조회됩니다.">
        <form className="scan-row" style={{ display: 'flex', gap: 8, alignItems: 'center' }} onSubmit={submit}>
          <input
            ref={input}
            type="text"
            className="field-input"
            style={{ flex: 1, fontSize: 18, letterSpacing: '0.04em' }}
            placeholder="여기에 커서를 두고 QR 리더기로 스캔하세요"
            autoComplete="off"
            spellCheck={false}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <button
            type="submit"
            className="btn btn-primary"
            disabled={looking || (text.trim() === '' && !lookUpClicked.syllableDue())}
            onMouseDown={lookUpClicked.buttonProps.onMouseDown}
            onClick={(e) => {
              e.preventDefault();
              lookUpClicked.run();
            }}
          >
            {looking ? '조회 중...' : '조회'}
          </button>
        </form>
      </PanelCard>
      {selectedItem ? (
        <DetailPanel
          item={selectedItem}
          onUpdated={onUpdated}
          onDeleted={onDeleted}
          showToast={showToast}
          presets={presets}
        />
      ) : (
        <aside className="detail-placeholder">
          <div className="placeholder-icon">i</div>
          QR 라벨을 스캔하면 해당 물품의 상세 정보가 여기에 표시됩니다.
        </aside>
      )}
    </PageContent>
  );
}
