// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NumberInput } from './NumberInput';

afterEach(cleanup);

// Holds the number the way a form does, clamped to at least 1, and records what it was handed.
function Harness({ onNumber }: { onNumber: (value: number) => void }) {
  const [value, setValue] = useState(7);
  return (
    <NumberInput
      aria-label="수량"
      value={value}
      onNumber={(next) => {
        onNumber(next);
        setValue(Math.max(1, next));
      }}
    />
  );
}

function renderField() {
  const onNumber = vi.fn();
  render(<Harness onNumber={onNumber} />);
  return { input: screen.getByLabelText('수량') as HTMLInputElement, onNumber };
}

// What the web view reports for a field whose text is no number: an empty value, flagged.
function reportBadInput(input: HTMLInputElement) {
  Object.defineProperty(input, 'validity', { configurable: true, value: { badInput: true } });
  fireEvent.change(input, { target: { value: '' } });
}

describe('NumberInput', () => {
  it.each([
    ['7', true],
    ['-', true],
    ['.', true],
    ['12.5', true],
    ['x', false],
    ['e', false],
    ['E', false],
    ['+', false],
    [' ', false],
    ['\n', false],
    [' 3 0 ', false],
    ['1e5', false],
    ['수', false],
    [',', false],
    ['개', false],
  ])('typed or pasted %j lands: %s', (data, lands) => {
    const { input } = renderField();
    const event = new InputEvent('beforeinput', { data, inputType: 'insertText', cancelable: true, bubbles: true });
    expect(input.dispatchEvent(event)).toBe(lands);
  });

  it('lets an edit without text through (deleting)', () => {
    const { input } = renderField();
    const event = new InputEvent('beforeinput', { data: null, inputType: 'deleteContentBackward', cancelable: true });
    expect(input.dispatchEvent(event)).toBe(true);
  });

  it('keeps a text flagged as no number yet, such as a lone minus, and hands over 0', () => {
    const { input, onNumber } = renderField();
    input.focus();
    reportBadInput(input);
    expect(onNumber.mock.calls).toEqual([[0]]);
    expect(input.value).toBe('');
    fireEvent.blur(input);
    expect(input.value).toBe('1');
  });

  it.each([
    ['', 0, '1'],
    ['12', 12, '12'],
    ['2.5', 2.5, '2.5'],
    ['05', 5, '5'],
    ['000', 0, '1'],
    ['0.5', 0.5, '1'],
    ['-3', -3, '1'],
  ])('text %j hands over %d and shows %j', (text, handed, shown) => {
    const { input, onNumber } = renderField();
    fireEvent.change(input, { target: { value: text } });
    expect(onNumber.mock.calls).toEqual([[handed]]);
    expect(input.value).toBe(shown);
  });

  // While the field has the focus it shows what was typed; once the focus leaves, the number
  // its owner keeps (at least 1 here). React reports each edit twice, as an input and as a
  // change; it is handed over once.
  it.each([
    ['', 0, '1'],
    ['0', 0, '1'],
    ['007', 7, '7'],
    ['-0', 0, '1'],
    ['-3', -3, '1'],
    ['0.5', 0.5, '1'],
    ['1.50', 1.5, '1.5'],
    ['12', 12, '12'],
  ])('typed %j while focused hands over %d, and shows %j once the focus left', (text, handed, shown) => {
    const { input, onNumber } = renderField();
    input.focus();
    fireEvent.input(input, { target: { value: text } });
    expect(onNumber.mock.calls).toEqual([[handed]]);
    expect(input.value).toBe(text);
    fireEvent.blur(input);
    expect(input.value).toBe(shown);
  });

  it('an emptied field stays empty while focused; 9 typed into it gives 9', () => {
    const { input, onNumber } = renderField();
    input.focus();
    fireEvent.input(input, { target: { value: '' } });
    expect(input.value).toBe('');
    fireEvent.input(input, { target: { value: '9' } });
    expect(input.value).toBe('9');
    expect(onNumber.mock.calls).toEqual([[0], [9]]);
    fireEvent.blur(input);
    expect(input.value).toBe('9');
  });

  it('a number its owner changes by itself during the edit ends the edit and is shown', () => {
    function Owner() {
      const [value, setValue] = useState(7);
      return (
        <>
          <NumberInput aria-label="수량" value={value} onNumber={setValue} />
          <button onClick={() => setValue(40)}>reply</button>
        </>
      );
    }
    render(<Owner />);
    const input = screen.getByLabelText('수량') as HTMLInputElement;
    input.focus();
    fireEvent.input(input, { target: { value: '007' } });
    expect(input.value).toBe('007');
    // The reply arrives while the field keeps the focus.
    fireEvent.click(screen.getByText('reply'));
    input.focus();
    expect(input.value).toBe('40');
  });

  // A paste from a spreadsheet, a document or a chat: the number inside it lands, as if typed
  // over the selected number; a paste with no number in it, or with more than one, changes
  // nothing.
  it.each([
    [' 30 ', '30', 30],
    ['30\n', '30', 30],
    ['\t-2.5\r\n', '-2.5', -2.5],
    ['1,234', '1234', 1234],
    ['1 000', '1000', 1000],
    ['1\u00a0000', '1000', 1000],
    ['1\u202f000', '1000', 1000],
    ['30개', '30', 30],
    ['수량 30', '30', 30],
    ['-1,234', '-1234', -1234],
    ['1,234.5', '1234.5', 1234.5],
    ['1,2,3', null, null],
    ['1,5', null, null],
    ['개', null, null],
  ])('a paste of %j comes in as %j and hands over %s', (data, text, handed) => {
    const { input, onNumber } = renderField();
    input.focus();
    // The web view's editing command, which inserts at the selection (jsdom has none): here the
    // whole number, selected on focus, is replaced.
    const insertText = vi.fn((_command: string, _ui: boolean, inserted: string) => {
      fireEvent.input(input, { target: { value: inserted } });
      return true;
    });
    Object.defineProperty(document, 'execCommand', { configurable: true, value: insertText });
    try {
      const event = new InputEvent('beforeinput', { data, inputType: 'insertFromPaste', cancelable: true });
      expect(input.dispatchEvent(event)).toBe(false);
      expect(insertText.mock.calls).toEqual(text === null ? [] : [['insertText', false, text]]);
      expect(onNumber.mock.calls).toEqual(handed === null ? [] : [[handed]]);
      expect(input.value).toBe(text ?? '7');
    } finally {
      Reflect.deleteProperty(document, 'execCommand');
    }
  });
});
