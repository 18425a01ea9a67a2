// A number field that hands its owner numbers only, and leaves what a person types in the field
// while they type it. It selects its text on focus, so that what is typed replaces the number.
//
// A number field keeps its text to itself: WebKitGTK and Chromium report "-", "." or "-." as an
// empty value flagged as bad input, and "1." as "1". Given its number back at every keystroke,
// the field lost the text on its way to a number: a lone "-" turned back into the old number,
// and the digits after it joined that; an emptied field filled itself with the owner's floor,
// and so did "0". So while the focused field is being edited it shows what was typed, and the
// owner gets the number of that text (numberOfText); once the focus leaves, the field shows the
// owner's number, clamped where the owner clamps. A number that the owner changes by itself
// meanwhile (a saved reply, say) ends the edit and is shown.
//
// Typed or pasted text lands only where it leaves a number in the making: letters, exponents,
// plus signs and a second or misplaced minus sign or decimal point are refused before they land,
// and a paste comes in without the blanks and line breaks around it, as a copied spreadsheet
// cell brings them. A paste brings the number inside its text, as "1,234", "1 000" or "30개"
// are copied from a sheet or a document: 1234, 1000 or 30, as if typed; a paste that holds no
// number changes nothing.
import { useRef, useState, type InputHTMLAttributes, type SyntheticEvent } from 'react';
import { insertedNumberText, isNumberInTheMaking, numberOfText, pastedNumberText } from '../numberText';
import { useSelectOnFocus } from '../selectOnFocus';

interface TextAroundSelection {
  before: string;
  selected: string;
  after: string;
}

// The focused field's text around its selection. A number field has no selection API, but the
// document's selection reaches into the focused field: extended to the line's ends it reads the
// text on either side, and it is then put back as it was. Null where that cannot be done, or
// where what it read does not agree with the field's value.
function readTextAroundSelection(field: HTMLInputElement): TextAroundSelection | null {
  const document = field.ownerDocument;
  const selection = document.getSelection();
  if (document.activeElement !== field || !selection || typeof selection.modify !== 'function') return null;
  const selected = selection.toString();
  // A move with text selected only collapses the selection, here to its start.
  if (selected !== '') selection.modify('move', 'backward', 'character');
  selection.modify('extend', 'backward', 'lineboundary');
  const before = selection.toString();
  if (before !== '') selection.modify('move', 'forward', 'character');
  selection.modify('extend', 'forward', 'lineboundary');
  const fromStart = selection.toString();
  if (fromStart !== '') selection.modify('move', 'backward', 'character');
  for (let i = 0; i < selected.length; i++) selection.modify('extend', 'forward', 'character');
  if (!agreesWithField(before + fromStart, field)) return null;
  return { before, selected, after: fromStart.slice(selected.length) };
}

function agreesWithField(text: string, field: HTMLInputElement) {
  if (!isNumberInTheMaking(text)) return false;
  if (field.validity.badInput) return text !== '';
  return field.value === '' ? text === '' : numberOfText(text) === Number(field.value);
}

// Digits alone can go wrong only in front of a minus sign; a minus sign or a decimal point
// anywhere.
function mayMisplace(field: HTMLInputElement, text: string) {
  return /[-.]/.test(text) || field.validity.badInput || field.value.startsWith('-');
}

// Refuses an insertion that would leave no number in the making, before it lands, and takes a
// paste in without its surrounding blanks. Attached once per field element, outside React's
// events, which have no native beforeinput.
function guardInsertions(field: HTMLInputElement | null) {
  if (!field) return undefined;
  const guard = (event: InputEvent) => {
    // Deletions leave a number in the making; a drop brings its text otherwise.
    if (event.data === null) return;
    // Text from elsewhere (a paste, a drop) against text typed key by key.
    const text = event.inputType.startsWith('insertFrom') ? pastedNumberText(event.data) : insertedNumberText(event.data);
    const around = text !== null && mayMisplace(field, text) ? readTextAroundSelection(field) : null;
    if (text === null || (around && !isNumberInTheMaking(around.before + text + around.after))) {
      event.preventDefault();
    } else if (text !== event.data) {
      event.preventDefault();
      // Inserted where the selection is, as the paste itself would have been.
      field.ownerDocument.execCommand('insertText', false, text);
    }
  };
  field.addEventListener('beforeinput', guard);
  return () => field.removeEventListener('beforeinput', guard);
}

function numberInField(field: HTMLInputElement) {
  if (!field.validity.badInput) return Number(field.value) || 0;
  const text = readTextAroundSelection(field);
  return text ? numberOfText(text.before + text.selected + text.after) : 0;
}

// The edit under way: the value the field reports (given back to it so that React leaves its
// text alone) and the owner's number after the edit, once it has answered.
interface Edit {
  reported: string;
  answer?: number;
}

type NumberInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'onChange' | 'onInput' | 'onBlur'> & {
  value: number;
  onNumber: (value: number) => void;
};

export function NumberInput({ value, onNumber, ...attributes }: NumberInputProps) {
  const selectHandlers = useSelectOnFocus();
  const [edit, setEdit] = useState<Edit | null>(null);
  // React hands one edit over twice, as an input and as a change event.
  const lastEdit = useRef<Event | null>(null);
  let current = edit;
  if (edit && edit.answer === undefined) {
    current = { ...edit, answer: value };
    setEdit(current);
  } else if (edit && !Object.is(edit.answer, value)) {
    current = null;
    setEdit(null);
  }
  const edited = (event: SyntheticEvent<HTMLInputElement>) => {
    if (lastEdit.current === event.nativeEvent) return;
    lastEdit.current = event.nativeEvent;
    const field = event.currentTarget;
    if (field.ownerDocument.activeElement === field) setEdit({ reported: field.value });
    onNumber(numberInField(field));
  };
  return (
    <input
      {...attributes}
      {...selectHandlers}
      ref={guardInsertions}
      type="number"
      value={current ? current.reported : String(value)}
      onInput={edited}
      onChange={edited}
      onBlur={() => setEdit(null)}
    />
  );
}
