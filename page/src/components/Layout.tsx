// The layout pieces every screen is built from; their looks live in the one style sheet.
import type { ReactNode } from 'react';

export function PageContent({ children }: { children: ReactNode }) {
  return <div className="page-content">{children}</div>;
}

export function PageBanner({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <section className="page-banner">
      <div className="page-eyebrow">PAGE</div>
      <h2>{title}</h2>
      <p>{subtitle}</p>
    </section>
  );
}

export function PanelCard({
  title,
  subtitle,
  className,
  children,
}: {
  title: string;
  subtitle: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <section className={className ? `panel-card ${className}` : 'panel-card'}>
      <div className="panel-card-head">
        <div className="panel-eyebrow">SECTION</div>
        <h3>{title}</h3>
        <p>{subtitle}</p>
      </div>
      {children}
    </section>
  );
}

// A label element, so that clicking the caption focuses the control.
export function FieldLabel({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
    </label>
  );
}

export function EmptyState({ icon, title, spinner = false }: { icon: ReactNode; title: string; spinner?: boolean }) {
  return (
    <div className="empty-state">
      {spinner ? <div className="spinner" /> : <div className="empty-icon">{icon}</div>}
      <p>{title}</p>
    </div>
  );
}
