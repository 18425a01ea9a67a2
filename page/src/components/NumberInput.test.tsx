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
    ['1e5', false],
    ['수', false],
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

  it('undoes an edit that leaves no number and keeps the last one', () => {
    const { input, onNumber } = renderField();
    reportBadInput(input);
    expect(onNumber).not.toHaveBeenCalled();
    expect(input.value).toBe('7');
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
});
