// The page's root: the header, the sidebar and the current section. Only the current section's
// screen exists, so leaving a section discards that screen's own state.
import { useCallback, useEffect, useState } from 'react';
import { api } from './api';
import { PageBanner, PageContent } from './components/Layout';
import { Sidebar } from './components/Sidebar';
import { SECTIONS, type SectionKey } from './sections';
import type { InventoryItem } from './types';

const countFormat = new Intl.NumberFormat('ko-KR');

// Stands in for a section whose screen is not built yet.
function SectionPlaceholder({ sectionKey }: { sectionKey: SectionKey }) {
  const section = SECTIONS.find((s) => s.key === sectionKey) ?? SECTIONS[0];
  return (
    <PageContent>
      <PageBanner title={section.title} subtitle={section.summary} />
    </PageContent>
  );
}

export default function App() {
  const [section, setSection] = useState<SectionKey>('dashboard');
  const [items, setItems] = useState<InventoryItem[]>([]);

  // A failed load keeps the list as it was.
  const refresh = useCallback(() => {
    api.listInventory().then(setItems, () => undefined);
  }, []);

  useEffect(() => {
    refresh();
  }, [refresh]);

  return (
    <div className="root-shell">
      <header className="hero-card">
        <div>
          <div className="hero-eyebrow">TOLVO QRCODE</div>
          <h1>재고 파악 프로그램</h1>
        </div>
        <div className="hero-status">
          <span>로컬 단독 실행</span>
          <strong>{countFormat.format(items.length)}건</strong>
        </div>
      </header>
      <div className="app-shell">
        <Sidebar activeSection={section} onSectionChange={setSection} onRefresh={refresh} />
        <main className="section-area">
          <SectionPlaceholder key={section} sectionKey={section} />
        </main>
      </div>
    </div>
  );
}
