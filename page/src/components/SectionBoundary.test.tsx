// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useLayoutEffect, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SECTION_ERROR_RETRY, SECTION_ERROR_TITLE, SectionBoundary } from './SectionBoundary';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Fails to render for as long as `fault.on` holds.
function Flaky({ fault }: { fault: { on: boolean } }) {
  if (fault.on) throw new Error('그리기 실패');
  return <p>화면 내용</p>;
}

// Sets its state in every layout effect, as a measuring table that chases its own output would.
function Chasing() {
  const [n, setN] = useState(0);
  useLayoutEffect(() => setN(n + 1));
  return <p>{n}</p>;
}

describe('SectionBoundary', () => {
  it.each([
    ['a render that throws', () => <Flaky fault={{ on: true }} />, '그리기 실패'],
    ['updates that never settle', () => <Chasing />, 'Maximum update depth exceeded'],
  ])('shows its message and the failure text for %s, in place of the screen', (_name, screenOf, detail) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <main>
        <SectionBoundary>{screenOf()}</SectionBoundary>
      </main>,
    );
    expect(screen.getByRole('alert').textContent).toContain(SECTION_ERROR_TITLE);
    expect(screen.getByRole('alert').textContent).toContain(detail);
    expect(screen.getByText(SECTION_ERROR_RETRY, { selector: 'button' })).toBeTruthy();
  });

  it('builds the screen anew from the retry button', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const fault = { on: true };
    render(
      <SectionBoundary>
        <Flaky fault={fault} />
      </SectionBoundary>,
    );
    expect(screen.queryByText('화면 내용')).toBeNull();
    fault.on = false;
    fireEvent.click(screen.getByText(SECTION_ERROR_RETRY));
    expect(screen.getByText('화면 내용')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
