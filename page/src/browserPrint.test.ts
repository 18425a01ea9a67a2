// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LABEL_PAGE_RULE_ID, SINGLE_LABEL_BODY_CLASS, printSingleLabel, printWithBodyClass } from './browserPrint';

const label = {
  widthMm: 50,
  heightMm: 30,
  qrImage: 'iVBORw0KGgo=',
  itemName: '<b>사무용 의자</b>',
  codeLines: ['ABC-DEF-', 'GHIJKLMN'],
  itemType: '가구',
};

let print: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  print = vi.fn();
  window.print = print as unknown as typeof window.print;
  document.head.innerHTML = '<link rel="stylesheet" href="/assets/index-BtU8eBt_.css">';
  document.body.innerHTML = '<div id="root"></div>';
  document.body.className = '';
});

afterEach(() => {
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

const leftovers = () => ({
  rule: document.getElementById(LABEL_PAGE_RULE_ID),
  root: document.querySelector('.single-label-print-root'),
  bodyClass: document.body.classList.contains(SINGLE_LABEL_BODY_CLASS),
});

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

  it('prints after 150 ms and cleans everything up at afterprint; the late timer is harmless', () => {
    printSingleLabel(label);
    expect(leftovers().bodyClass).toBe(true);
    vi.advanceTimersByTime(149);
    expect(print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(print).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event('afterprint'));
    expect(leftovers()).toEqual({ rule: null, root: null, bodyClass: false });
    vi.advanceTimersByTime(30_000);
    expect(leftovers()).toEqual({ rule: null, root: null, bodyClass: false });
    expect(print).toHaveBeenCalledTimes(1);
  });

  it("leaves a later print's class, label and page rule alone when an earlier print's late timer runs", () => {
    printSingleLabel(label);
    vi.advanceTimersByTime(150);
    window.dispatchEvent(new Event('afterprint'));
    vi.advanceTimersByTime(29_000);
    printSingleLabel({ ...label, widthMm: 100, heightMm: 70 });
    vi.advanceTimersByTime(150);
    expect(print).toHaveBeenCalledTimes(2);
    // The first print's clean-up time passes while the second one is printing.
    vi.advanceTimersByTime(1_000);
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

  it('calls window.print as it is when the time comes, so a host wrapper is used', () => {
    printSingleLabel(label);
    const wrapped = vi.fn();
    window.print = wrapped as unknown as typeof window.print;
    vi.advanceTimersByTime(150);
    expect(wrapped).toHaveBeenCalledTimes(1);
    expect(print).not.toHaveBeenCalled();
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
