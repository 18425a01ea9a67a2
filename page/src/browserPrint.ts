// The two prints through the browser's own dialog. The detail sheet is a plain window.print();
// one label needs a page of its own size, so it gets a temporary page rule and a temporary node,
// both removed when printing ends. The desktop host reads the page rule (by its id) to set the
// paper, since its web view ignores the size of a CSS page rule.

export const LABEL_PAGE_RULE_ID = 'label-page-override';
export const SINGLE_LABEL_BODY_CLASS = 'corvatile-print-single-label';
// Long enough for the new nodes to be laid out before the dialog takes the page; a label print
// also waits for its picture to be decoded, however long that takes.
export const PRINT_DELAY_MS = 150;
// Clean-up when no afterprint ever comes.
export const PRINT_CLEANUP_MS = 30_000;

export function labelPageRuleText(widthMm: number, heightMm: number): string {
  return `@media print { @page { size: ${widthMm}mm ${heightMm}mm !important; margin: 0 !important; } }`;
}

// WebKit cuts a print into pages a whole number of CSS pixels high: the document's width in whole
// pixels times the page's shape, rounded down, while the document's own height is rounded to the
// nearest pixel. A box of exactly the page's height can so reach a pixel below its page and start
// a second, empty one (57 × 32 mm: 121 px of box, 120 px of page). The label's root is therefore
// kept shorter than its box by what those roundings can take (one pixel of width, at the page's
// shape, and a pixel for each rounding of a height), and clips the box there: what it cuts off is
// the white foot of the box, below its centred picture.
export function labelRootHeight(widthMm: number, heightMm: number): string {
  const roundingPx = heightMm / widthMm + 2;
  return `calc(${heightMm}mm - ${Number(roundingPx.toFixed(3))}px)`;
}

// Puts the class on the body, prints once PRINT_DELAY_MS have passed and `ready` has settled
// (whether it kept its promise or not), and undoes it all at afterprint or after the clean-up
// time, whichever comes first. A print not started by then is dropped: the page it was for is
// gone. The finishing step works once: run again by the late timer, it must not take the class
// off a later print that has put it back.
export function printWithBodyClass(className: string, cleanup?: () => void, ready?: Promise<unknown>): void {
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    document.body.classList.remove(className);
    window.removeEventListener('afterprint', finish);
    cleanup?.();
  };
  document.body.classList.add(className);
  window.addEventListener('afterprint', finish);
  const delay = new Promise((resolve) => setTimeout(resolve, PRINT_DELAY_MS));
  void Promise.all([delay, ready?.catch(() => undefined)]).then(() => {
    // Looked up when the time comes: the host may wrap window.print.
    if (!finished) window.print();
  });
  setTimeout(finish, PRINT_CLEANUP_MS);
}

export interface SingleLabel {
  widthMm: number;
  heightMm: number;
  qrImage: string | null | undefined;
  itemName: string;
  codeLines: readonly string[];
  itemType: string;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, text?: string) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function printSingleLabel(label: SingleLabel): void {
  if (!label.qrImage) return;
  document.getElementById(LABEL_PAGE_RULE_ID)?.remove();

  const pageRule = document.createElement('style');
  pageRule.id = LABEL_PAGE_RULE_ID;
  pageRule.textContent = labelPageRuleText(label.widthMm, label.heightMm);
  document.head.appendChild(pageRule);

  const root = element('div', 'single-label-print-root');
  root.style.height = labelRootHeight(label.widthMm, label.heightMm);
  const box = element('div', 'single-label-print');
  box.style.width = `${label.widthMm}mm`;
  box.style.height = `${label.heightMm}mm`;
  const picture = element('img', 'single-label-print-qr');
  picture.src = `data:image/png;base64,${label.qrImage}`;
  picture.alt = 'QR';
  picture.style.imageRendering = 'pixelated';
  const text = element('div', 'single-label-print-text');
  text.append(element('strong', undefined, label.itemName), element('span', undefined, '자산번호'));
  for (const line of label.codeLines) text.append(element('code', undefined, line));
  text.append(element('small', undefined, label.itemType));
  box.append(picture, text);
  root.append(box);
  document.body.appendChild(root);

  // A picture still being decoded when the print takes the page prints as nothing: a blank label.
  // One that cannot be decoded at all would never be ready, and does not hold the print back.
  const decoded = picture.decode();
  printWithBodyClass(
    SINGLE_LABEL_BODY_CLASS,
    () => {
      root.remove();
      pageRule.remove();
    },
    decoded,
  );
}
