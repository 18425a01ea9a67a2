import { accentStyle, SECTIONS, type SectionKey } from '../sections';

export function Sidebar({
  activeSection,
  onSectionChange,
  onRefresh,
}: {
  activeSection: SectionKey;
  onSectionChange: (key: SectionKey) => void;
  onRefresh: () => void;
}) {
  return (
    <aside className="sidebar">
      <div className="sidebar-header">
        <div className="logo-mark">TQ</div>
        <div>
          <div className="logo-title">Tolvo QRcode</div>
          <div className="logo-subtitle">v1.0.7</div>
        </div>
      </div>
      <div className="nav-intro">
        <div className="nav-eyebrow">SECTIONS</div>
        <div className="nav-title">왼쪽 섹션 네비게이션</div>
        <p>섹션은 왼쪽에서 고르고, 실제 내용은 오른쪽 전체 영역에서 확인합니다.</p>
      </div>
      <nav className="nav-list" aria-label="기능 목록">
        {SECTIONS.map((section) => (
          <button
            key={section.key}
            type="button"
            className={section.key === activeSection ? 'nav-button nav-button-active' : 'nav-button'}
            aria-current={section.key === activeSection ? 'page' : undefined}
            style={section.key === activeSection ? accentStyle(section.accent) : undefined}
            onClick={() => onSectionChange(section.key)}
          >
            <span>{section.title}</span>
            <small>{section.summary}</small>
          </button>
        ))}
      </nav>
      <div className="sidebar-footer">
        <button type="button" className="btn btn-ghost full-width" onClick={onRefresh}>
          목록 새로고침
        </button>
      </div>
    </aside>
  );
}
