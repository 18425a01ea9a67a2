// The page's number fields, what each one's owner makes of a typed number, and the typing cases
// that both browsers run through every one of them, key by key: the Chromium suite through the
// test bridge, and the window suite under Xvfb with xdotool.
//
// While the field has the focus it shows what was typed; once the focus leaves, it shows what
// its owner holds: `held` of the number typed (an empty text, "-" or "." reading as 0).

import { newRequestWith } from './harness.mjs';

const clamp = (n, low, high) => Math.min(Math.max(n, low), high);

// The stock item whose detail panel is typed into: 39 in, none out, so 39 remain.
export const STOCK_39 = newRequestWith({ item_name: '숫자 입력 점검', item_type: '소모품', inbound_quantity: 39 });

// `key` names the place of the field for the suites, which open it their own way; `css` or
// `label` (the caption of its FieldLabel) finds it; `minus` is its row of the minus-sign table.
export const NUMBER_FIELDS = [
  { key: 'detail', label: '이번 출고 수량', minus: '-2', held: (n) => clamp(n, 0, 39) },
  // The caption turns into "생성 수량" in batch mode; the field stays the grid's first number.
  { key: 'entry', css: '.entry-grid input[type=number]', minus: '-5', held: (n) => clamp(n, 1, 500) },
  { key: 'copies', css: '.label-copies-input', minus: '-3', held: (n) => Math.max(1, n) },
  // Nothing clamps the port.
  { key: 'port', css: '.label-port-input', minus: '-3', held: (n) => n },
  { key: 'labelCopies', label: '매수', minus: '-2', held: (n) => n },
];

// The steps of a case: a text is typed key by key; { backspaceToEmpty } presses End and then
// Backspace once per character shown; { paste } pastes a text from the clipboard; { shows }
// checks what the field reports at that point (a lone "-" reports the empty text).
export function typingCases(field) {
  return [
    {
      what: `"${field.minus}"`,
      steps: ['-', { shows: '' }, field.minus.slice(1)],
      focused: field.minus,
      typed: Number(field.minus),
    },
    { what: '"-0"', steps: ['-0'], focused: '-0', typed: 0 },
    { what: '"1.5"', steps: ['1.', '5'], focused: '1.5', typed: 1.5 },
    {
      what: 'Backspace to empty, then 9',
      steps: [{ backspaceToEmpty: true }, { shows: '' }, '9'],
      focused: '9',
      typed: 9,
    },
    { what: '"007"', steps: ['007'], focused: '007', typed: 7 },
    { what: 'a paste of " 30 "', steps: [{ paste: ' 30 ' }], focused: '30', typed: 30 },
    { what: 'a paste of "30" and a line break', steps: [{ paste: '30\n' }], focused: '30', typed: 30 },
    // The number inside a copied text: digit groups joined, a unit left out.
    { what: 'a paste of "1,234"', steps: [{ paste: '1,234' }], focused: '1234', typed: 1234 },
    { what: 'a paste of "30개"', steps: [{ paste: '30개' }], focused: '30', typed: 30 },
    { what: 'letters, e, E, + and a stray minus', steps: ['3xeE+-'], focused: '3', typed: 3 },
  ];
}
