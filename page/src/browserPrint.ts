// The two prints through the browser's own dialog. The detail sheet is a plain window.print();
// one label needs a page of its own size, so it gets a temporary page rule and a temporary node,
// both removed when printing ends. The desktop host reads the page rule (by its id) to set the
// paper, since its web view ignores the size of a CSS page rule.

export const LABEL_PAGE_RULE_ID = 'label-page-override';
export const SINGLE_LABEL_BODY_CLASS = 'corvatile-print-single-label';
// Long enough for the new nodes to be laid out before the dialog takes the page.
export const PRINT_DELAY_MS = 150;
// Clean-up when no afterprint ever comes.
export const PRINT_CLEANUP_MS = 30_000;

export function labelPageRuleText(widthMm: number, heightMm: number): string {
  return `@media print { @page { size: ${widthMm}mm ${heightMm}mm !important; margin: 0 !important; } }`;
}

// Puts the class on the body, prints shortly after, and undoes it all at afterprint or after the
// clean-up time, whichever comes first. The finishing step works once: run again by the late
// timer, it would take the class off a later print that has put it back since.
export function printWithBodyClass(className: string, cleanup?: () => void): void {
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
  // Looked up when the time comes: the host may wrap window.print.
  setTimeout(() => window.print(), PRINT_DELAY_MS);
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

  printWithBodyClass(SINGLE_LABEL_BODY_CLASS, () => {
    root.remove();
    pageRule.remove();
  });
}
