// The page's root: the header, the sidebar and the current section's screen, wired to App's
// state (appState.ts). Only the current section's screen exists, so leaving a section discards
// that screen's own state while App's state stays.
import { type ReactNode } from 'react';
import { useAppState, type AppState } from './appState';
import { Sidebar } from './components/Sidebar';
import { SectionBoundary } from './components/SectionBoundary';
import { ToastStack } from './components/ToastStack';
import { DashboardPage } from './screens/DashboardPage';
import { EntryPage } from './screens/EntryPage';
import { ExcelBackupPage } from './screens/ExcelBackupPage';
import { GuidePage } from './screens/GuidePage';
import { LabelSettingsPage } from './screens/LabelSettingsPage';
import { PresetsPage } from './screens/PresetsPage';
import { ScanPage } from './screens/ScanPage';

const countFormat = new Intl.NumberFormat('ko-KR');

function sectionScreen(app: AppState): ReactNode {
  switch (app.section) {
    case 'dashboard':
      return (
        <DashboardPage
          items={app.items}
          filteredItems={app.filteredItems}
          selectedItem={app.selectedItem}
          filter={app.filter}
          departments={app.departments}
          itemTypes={app.itemTypes}
          stats={app.stats}
          loading={app.loading}
          settings={app.settings}
          onFilterChange={app.onFilterChange}
          onSelectItem={app.onSelectItem}
          onRefresh={app.onRefresh}
          onCreate={app.onCreate}
          onUpdated={app.onUpdated}
          onDeleted={app.onDeleted}
          showToast={app.notify}
        />
      );
    case 'inventory':
      return (
        <EntryPage
          settings={app.cfg ?? app.settings}
          onCreated={app.onCreated}
          onBatchCreated={app.onBatchCreated}
          showToast={app.notify}
        />
      );
    case 'scan':
      return (
        <ScanPage
          selectedItem={app.selectedItem}
          settings={app.settings}
          onLookup={app.onLookup}
          onUpdated={app.onUpdated}
          onDeleted={app.onDeleted}
          showToast={app.notify}
        />
      );
    case 'label':
      return (
        <LabelSettingsPage
          cfg={app.cfg}
          platform={app.platform}
          printerList={app.printerList}
          printerLoading={app.printerLoading}
          saving={app.saving}
          onPatch={app.onPatch}
          onSave={app.onSave}
          onRefreshPrinters={app.onRefreshPrinters}
        />
      );
    case 'presets':
      return <PresetsPage cfg={app.cfg} saving={app.saving} onPatchPresets={app.onPatchPresets} onSave={app.onSave} />;
    case 'excel':
      return <ExcelBackupPage onRefresh={app.onRefresh} showToast={app.notify} />;
    case 'guide':
      return <GuidePage />;
    default: {
      // A section without a screen does not compile.
      const unhandled: never = app.section;
      return unhandled;
    }
  }
}

export default function App() {
  const app = useAppState();
  return (
    <>
      <div className="root-shell">
        <header className="hero-card">
          <div>
            <div className="hero-eyebrow">TOLVO QRCODE</div>
            <h1>재고 파악 프로그램</h1>
          </div>
          <div className="hero-status">
            <span>로컬 단독 실행</span>
            <strong>{app.stats ? `${countFormat.format(app.items.length)}건` : '-'}</strong>
          </div>
        </header>
        <div className="app-shell">
          <Sidebar activeSection={app.section} onSectionChange={app.onSectionChange} onRefresh={app.onRefresh} />
          {/* Keyed by section so that a screen starts afresh each time it is entered. */}
          <main className="section-area" key={app.section}>
            <SectionBoundary>{sectionScreen(app)}</SectionBoundary>
          </main>
        </div>
      </div>
      <ToastStack toasts={app.toasts} />
    </>
  );
}
