// Keeps a screen's render failure inside its section: the section shows what happened and a button
// that draws the screen afresh, while the header, the sidebar and the notices keep working. Without
// it React unmounts the whole page and the window stays blank until the program is restarted.
// React catches render errors only in a class component, hence the one class of the page.
import { Component, Fragment, type ReactNode } from 'react';

export const SECTION_ERROR_TITLE = '화면을 표시하는 중 오류가 발생했습니다.';
export const SECTION_ERROR_RETRY = '화면 다시 표시';

interface State {
  error: unknown;
  // Bumped by the retry button, so that the screen is built anew rather than reused.
  attempt: number;
}

export class SectionBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, attempt: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error ?? 'unknown error' };
  }

  retry = () => this.setState(({ attempt }) => ({ error: null, attempt: attempt + 1 }));

  render() {
    const { error, attempt } = this.state;
    if (!error) return <Fragment key={attempt}>{this.props.children}</Fragment>;
    return (
      <div className="empty-state" role="alert">
        <div className="empty-icon">!</div>
        <p>{SECTION_ERROR_TITLE}</p>
        <em className="section-error-detail">{error instanceof Error ? error.message : String(error)}</em>
        <button type="button" className="btn btn-primary" onClick={this.retry}>
          {SECTION_ERROR_RETRY}
        </button>
      </div>
    );
  }
}
