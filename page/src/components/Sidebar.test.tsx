import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { SECTIONS } from '../sections';
import { Sidebar } from './Sidebar';

const noop = () => undefined;

// The buttons of the navigation list as [class, title, summary, style], in document order.
function navButtons(markup: string): [string, string, string, string][] {
  const nav = markup.match(/<nav class="nav-list" aria-label="기능 목록">(.*)<\/nav>/)?.[1] ?? '';
  return [
    ...nav.matchAll(
      /<button type="button" class="([^"]+)"[^>]*?(?: style="([^"]*)")?><span>([^<]*)<\/span><small>([^<]*)<\/small><\/button>/g,
    ),
  ].map((m) => [m[1], m[3], m[4], m[2] ?? '']);
}

describe('Sidebar', () => {
  it.each(SECTIONS.map((s, i) => [s.key, i] as const))('highlights only %s, at its position', (key, index) => {
    const buttons = navButtons(
      renderToStaticMarkup(<Sidebar activeSection={key} onSectionChange={noop} onRefresh={noop} />),
    );
    expect(buttons.map(([, title, summary]) => [title, summary])).toEqual(SECTIONS.map((s) => [s.title, s.summary]));
    expect(buttons.map(([cls]) => cls)).toEqual(
      SECTIONS.map((_, i) => (i === index ? 'nav-button nav-button-active' : 'nav-button')),
    );
    // Only the highlighted button carries colours, its own section's.
    const { from, to, accent, glow } = SECTIONS[index].accent;
    expect(buttons.map(([, , , style]) => style)).toEqual(
      SECTIONS.map((_, i) =>
        i === index
          ? `background:linear-gradient(135deg, ${from}, ${to});border-color:${accent};` +
            `box-shadow:inset 4px 0 0 ${accent}, 0 2px 12px ${glow}`
          : '',
      ),
    );
  });
});
