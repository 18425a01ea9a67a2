// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  LABEL_PAGE_RULE_ID,
  SINGLE_LABEL_BODY_CLASS,
  labelRootHeight,
  printSingleLabel,
  printWithBodyClass,
} from './browserPrint';
import { LABEL_SIZE_PRESETS } from './labelRules';
import { stubPictureDecode } from './test-support';

const label = {
  widthMm: 50,
  heightMm: 30,
  qrImage: 'iVBORw0KGgo=',
  itemName: '<b>사무용 의자</b>',
  codeLines: ['ABC-DEF-', 'GHIJKLMN'],
  itemType: '가구',
};

let print: ReturnType<typeof vi.fn>;
// The label picture's decoding, ended by the test: `decoded()` or `undecodable()`.
let decoded: () => void;
let undecodable: () => void;
let unstubDecode: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  // Nothing to end until a print asks for the decoding.
  decoded = undecodable = () => {};
  unstubDecode = stubPictureDecode(
    () =>
      new Promise<void>((resolve, reject) => {
        decoded = resolve;
        undecodable = () => reject(new DOMException('The source image cannot be decoded.', 'EncodingError'));
      }),
  );
  print = vi.fn();
  window.print = print as unknown as typeof window.print;
  document.head.innerHTML = '<link rel="stylesheet" href="/assets/index-BtU8eBt_.css">';
  document.body.innerHTML = '<div id="root"></div>';
  document.body.className = '';
});

afterEach(() => {
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
  unstubDecode();
});

const leftovers = () => ({
  rule: document.getElementById(LABEL_PAGE_RULE_ID),
  root: document.querySelector('.single-label-print-root'),
  bodyClass: document.body.classList.contains(SINGLE_LABEL_BODY_CLASS),
});

// A label printed and finished (afterprint), then after `gapMs` a second label of `size` printed,
// each once its picture is decoded: the first print's late clean-up falls near the second.
async function printAgainAfter(gapMs: number, size: { widthMm: number; heightMm: number }) {
  printSingleLabel(label);
  decoded();
  await vi.advanceTimersByTimeAsync(150);
  window.dispatchEvent(new Event('afterprint'));
  await vi.advanceTimersByTimeAsync(gapMs);
  printSingleLabel({ ...label, ...size });
  decoded();
  await vi.advanceTimersByTimeAsync(150);
}

describe('printSingleLabel', () => {
  it.each([
    [50, 30, '@media print { @page { size: 50mm 30mm !important; margin: 0 !important; } }'],
    [50.5, 25, '@media print { @page { size: 50.5mm 25mm !important; margin: 0 !important; } }'],
  ])('a %s x %s label gets its page rule after the style sheet and a box of its size', (w, h, rule) => {
    printSingleLabel({ ...label, widthMm: w, heightMm: h });
    const style = document.getElementById(LABEL_PAGE_RULE_ID)!;
    expect(style.tagName).toBe('STYLE');
    expect(style.textContent).toBe(rule);
    expect(document.head.lastElementChild).toBe(style);
    const box = document.querySelector<HTMLElement>('.single-label-print-root > .single-label-print')!;
    expect(box.style.width).toBe(`${w}mm`);
    expect(box.style.height).toBe(`${h}mm`);
  });

  it('builds the label node as text, one code element per line, as the last body child', () => {
    printSingleLabel(label);
    const root = document.body.lastElementChild!;
    expect(root.className).toBe('single-label-print-root');
    const [img, text] = Array.from(root.firstElementChild!.children) as HTMLElement[];
    expect(img.className).toBe('single-label-print-qr');
    expect(img.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
    expect(img.getAttribute('alt')).toBe('QR');
    expect(img.style.imageRendering).toBe('pixelated');
    expect(text.className).toBe('single-label-print-text');
    expect(Array.from(text.children).map((c) => [c.tagName, c.textContent])).toEqual([
      ['STRONG', '<b>사무용 의자</b>'],
      ['SPAN', '자산번호'],
      ['CODE', 'ABC-DEF-'],
      ['CODE', 'GHIJKLMN'],
      ['SMALL', '가구'],
    ]);
    expect(text.querySelector('b')).toBeNull();
  });

  it('prints after 150 ms and cleans everything up at afterprint; the late timer is harmless', async () => {
    printSingleLabel(label);
    decoded();
    expect(leftovers().bodyClass).toBe(true);
    await vi.advanceTimersByTimeAsync(149);
    expect(print).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(print).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event('afterprint'));
    expect(leftovers()).toEqual({ rule: null, root: null, bodyClass: false });
    vi.advanceTimersByTime(30_000);
    expect(leftovers()).toEqual({ rule: null, root: null, bodyClass: false });
    expect(print).toHaveBeenCalledTimes(1);
  });

  it("leaves a later print's class, label and page rule alone when an earlier print's late timer runs", async () => {
    await printAgainAfter(29_000, { widthMm: 100, heightMm: 70 });
    expect(print).toHaveBeenCalledTimes(2);
    // The first print's clean-up time passes while the second one is printing.
    await vi.advanceTimersByTimeAsync(1_000);
    expect(leftovers().bodyClass).toBe(true);
    expect(leftovers().rule?.textContent).toContain('100mm 70mm');
    expect(leftovers().root).not.toBeNull();
    window.dispatchEvent(new Event('afterprint'));
    expect(leftovers()).toEqual({ rule: null, root: null, bodyClass: false });
  });

  it('cleans up after 30 s when no afterprint comes', () => {
    printSingleLabel(label);
    vi.advanceTimersByTime(29_999);
    expect(leftovers().root).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(leftovers()).toEqual({ rule: null, root: null, bodyClass: false });
  });

  it('replaces a page rule left by an earlier print, so only one exists', () => {
    printSingleLabel(label);
    printSingleLabel({ ...label, widthMm: 100, heightMm: 50 });
    const rules = document.querySelectorAll(`#${LABEL_PAGE_RULE_ID}`);
    expect(rules).toHaveLength(1);
    expect(rules[0].textContent).toContain('100mm 50mm');
  });

  it('does nothing without a QR image', () => {
    printSingleLabel({ ...label, qrImage: null });
    vi.advanceTimersByTime(31_000);
    expect(leftovers()).toEqual({ rule: null, root: null, bodyClass: false });
    expect(print).not.toHaveBeenCalled();
  });

  it('calls window.print as it is when the time comes, so a host wrapper is used', async () => {
    printSingleLabel(label);
    decoded();
    const wrapped = vi.fn();
    window.print = wrapped as unknown as typeof window.print;
    await vi.advanceTimersByTimeAsync(150);
    expect(wrapped).toHaveBeenCalledTimes(1);
    expect(print).not.toHaveBeenCalled();
  });

  // A blank label was once printed on a busy machine: its picture was not decoded yet.
  it.each([
    [0, 150],
    [149, 150],
    [151, 151],
    [5_000, 5_000],
  ])(
    'prints a label whose picture is decoded after %s ms at %s ms, neither sooner nor later',
    async (decodedAt, printAt) => {
      const start = Date.now();
      const printedAt: number[] = [];
      print.mockImplementation(() => printedAt.push(Date.now() - start));
      printSingleLabel(label);
      await vi.advanceTimersByTimeAsync(decodedAt);
      decoded();
      await vi.advanceTimersByTimeAsync(10_000 - decodedAt);
      expect(printedAt).toEqual([printAt]);
    },
  );

  it('is not held back by a picture that cannot be decoded', async () => {
    printSingleLabel(label);
    undecodable();
    await vi.advanceTimersByTimeAsync(150);
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('drops a print whose picture is still not decoded when the clean-up has run', async () => {
    printSingleLabel(label);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(leftovers()).toEqual({ rule: null, root: null, bodyClass: false });
    decoded();
    await vi.advanceTimersByTimeAsync(0);
    expect(print).not.toHaveBeenCalled();
  });

  // The window's print blocks until its dialog closes: the next label may well be printed within
  // the 30 s of the one before, and the late timer of that one must leave it whole.
  it("prints a label whole when an earlier print's late clean-up runs just before", async () => {
    const atPrint: ReturnType<typeof leftovers>[] = [];
    print.mockImplementation(() => atPrint.push(leftovers()));
    await printAgainAfter(29_800, { widthMm: 100, heightMm: 50 });
    expect(atPrint).toHaveLength(2);
    expect(atPrint[1].bodyClass).toBe(true);
    expect(atPrint[1].root).not.toBeNull();
    expect(atPrint[1].rule!.textContent).toContain('100mm 50mm');
  });

  it('keeps the root a little shorter than its box, clipping only the foot', () => {
    printSingleLabel({ ...label, widthMm: 57, heightMm: 32 });
    const root = document.querySelector<HTMLElement>('.single-label-print-root')!;
    const written = document.createElement('div');
    written.style.height = 'calc(32mm - 2.561px)';
    expect(root.style.height).toBe(written.style.height);
    expect(labelRootHeight(57, 32)).toBe('calc(32mm - 2.561px)');
  });
});

// WebKit's page: the document's width in whole pixels times the page's shape, rounded down; the
// document's height rounded to the nearest pixel, or, to be safe here, up. The document's width
// is the box's, rounded either way.
describe('labelRootHeight', () => {
  const PX_PER_MM = 96 / 25.4;
  const rootPx = (text: string, heightMm: number) => {
    const [, mm, px] = /^calc\(([\d.]+)mm - ([\d.]+)px\)$/.exec(text)!;
    expect(Number(mm)).toBe(heightMm);
    return Number(mm) * PX_PER_MM - Number(px);
  };
  const oddSizes: [number, number][] = [
    [40, 20],
    [50.8, 25.4],
    [101.6, 50.8],
    [62.5, 41.5],
    [30, 60],
    [12, 100],
    [100, 8],
  ];
  const sizes = [...LABEL_SIZE_PRESETS.map((p): [number, number] => [p.width, p.height]), ...oddSizes];

  it.each(sizes)('a %s × %s mm label fits one whole-pixel page however WebKit rounds', (w, h) => {
    const documentPx = Math.ceil(rootPx(labelRootHeight(w, h), h));
    for (const documentWidthPx of [Math.floor(w * PX_PER_MM), Math.ceil(w * PX_PER_MM)]) {
      expect(documentPx).toBeLessThanOrEqual(Math.floor((documentWidthPx * h) / w));
    }
  });

  it.each(sizes)('a %s × %s mm label loses at most the foot below its picture', (w, h) => {
    const boxPx = h * PX_PER_MM;
    const cutPx = boxPx - rootPx(labelRootHeight(w, h), h);
    // The padding of 1 mm and the half of the inner height that the picture, at 90 % of it, leaves.
    const footPx = PX_PER_MM + 0.05 * (boxPx - 2 * PX_PER_MM);
    expect(cutPx).toBeGreaterThan(0);
    expect(cutPx).toBeLessThan(footPx);
  });
});

describe('printWithBodyClass', () => {
  it('runs the clean-up once per finishing step and stops listening after the first', () => {
    const cleanup = vi.fn();
    printWithBodyClass('x-print', cleanup);
    window.dispatchEvent(new Event('afterprint'));
    window.dispatchEvent(new Event('afterprint'));
    expect(cleanup).toHaveBeenCalledTimes(1);
    expect(document.body.classList.contains('x-print')).toBe(false);
  });
});
