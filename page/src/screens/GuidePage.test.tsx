import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { GuidePage } from './GuidePage';

describe('GuidePage', () => {
  it('shows the six steps in order, each title in bold followed by its sentence', () => {
    const markup = renderToStaticMarkup(<GuidePage />);
    const steps = markup.match(/<div class="guide-steps">(.*?)<\/div><\/section>/)![1];
    const lines = [...steps.matchAll(/<div>(\d)\. <strong>([^<]+)<\/strong>([^<]+)<\/div>/g)].map((m) => [
      m[1],
      m[2],
      m[3].slice(0, 3),
    ]);
    expect(lines).toEqual([
      ['1', '재고 입력', '에서 '],
      ['2', '라벨 출력', '에서 '],
      ['3', 'QR 조회', '에서 '],
      ['4', '대시보드', '에서 '],
      ['5', '엑셀/백업', '에서 '],
      ['6', '입력 설정', '에서 '],
    ]);
    expect(markup).not.toMatch(/<(a|button|input)\b/);
  });
});
