// A number field that hands its owner numbers only. Web views differ in what a number field lets
// in: WebKitGTK takes letters and then reads the whole field as empty, which would clamp to the
// field's floor. Here text that cannot be part of a number is refused as it is typed, and an
// edit that leaves no number (a second "-", a lone "-") is undone, so the field keeps its last
// number; an emptied field reads as 0, as the script's own conversion of empty text does.
import type { InputHTMLAttributes } from 'react';
import { useSelectOnFocus } from '../selectOnFocus';

// Typed or pasted text that can be part of a number as these fields take it: digits, the
// decimal point and the minus sign (no exponent, no plus).
const NUMBER_TEXT = /^[0-9.-]*$/;

// Refuses inserted text that holds anything but number characters, before it lands. The
// listener is attached once per field element, outside React's events, which have no
// native beforeinput.
function refuseNonNumberText(field: HTMLInputElement | null) {
  if (!field) return undefined;
  const refuse = (event: InputEvent) => {
    if (event.data !== null && !NUMBER_TEXT.test(event.data)) event.preventDefault();
  };
  field.addEventListener('beforeinput', refuse);
  return () => field.removeEventListener('beforeinput', refuse);
}

// Leading zeros ("05") read as the number they stand for and are shown without.
const REDUNDANT_ZEROS = /^-?0+(?=\d)/;

type NumberInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'onChange'> & {
  value: number;
  onNumber: (value: number) => void;
  selectOnFocus?: boolean;
};

export function NumberInput({ value, onNumber, selectOnFocus = false, ...attributes }: NumberInputProps) {
  const selectHandlers = useSelectOnFocus();
  return (
    <input
      {...attributes}
      {...(selectOnFocus ? selectHandlers : {})}
      ref={refuseNonNumberText}
      type="number"
      value={value}
      onChange={(event) => {
        const field = event.currentTarget;
        // The web view reports the text of a field that holds no number as empty, and flags it.
        if (field.validity.badInput) {
          field.value = String(value);
          return;
        }
        const number = Number(field.value);
        if (REDUNDANT_ZEROS.test(field.value)) field.value = String(number);
        onNumber(number);
      }}
    />
  );
}
