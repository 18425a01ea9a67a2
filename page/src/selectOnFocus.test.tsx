// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelectOnFocus } from './selectOnFocus';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Fields() {
  const select = useSelectOnFocus();
  return (
    <>
      <input aria-label="first" defaultValue="120" {...select} />
      <input aria-label="second" defaultValue="9100" {...select} />
    </>
  );
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const selection = (input: HTMLInputElement) => [input.selectionStart, input.selectionEnd];

// A click as WebKitGTK handles it: mousedown, the focus it gives, then mouseup, whose own
// handling puts the caret under the pointer (here after the first character).
function click(input: HTMLInputElement) {
  fireEvent.mouseDown(input);
  if (document.activeElement !== input) input.focus();
  fireEvent.mouseUp(input);
  input.setSelectionRange(1, 1);
  act(() => {
    vi.runAllTimers();
  });
}

describe('useSelectOnFocus', () => {
  it('selects the whole text after the click that gave the focus, not after later clicks', () => {
    render(<Fields />);
    click(field('first'));
    expect(selection(field('first'))).toEqual([0, 3]);
    // A further click in the focused field leaves the caret where the click put it.
    click(field('first'));
    expect(selection(field('first'))).toEqual([1, 1]);
    // Moving to the other field is a focusing click again, and so is coming back.
    click(field('second'));
    expect(selection(field('second'))).toEqual([0, 4]);
    click(field('first'));
    expect(selection(field('first'))).toEqual([0, 3]);
  });

  it('selects at the first key when it comes before the mouseup has been handled', () => {
    render(<Fields />);
    fireEvent.mouseDown(field('first'));
    field('first').focus();
    fireEvent.mouseUp(field('first'));
    field('first').setSelectionRange(1, 1);
    fireEvent.keyDown(field('first'), { key: '-' });
    expect(selection(field('first'))).toEqual([0, 3]);
    // The selection is not made again later, over what the key typed.
    field('first').setSelectionRange(1, 1);
    act(() => {
      vi.runAllTimers();
    });
    expect(selection(field('first'))).toEqual([1, 1]);
  });

  it('selects on keyboard focus too', () => {
    render(<Fields />);
    field('second').focus();
    expect(selection(field('second'))).toEqual([0, 4]);
  });

  it('selects nothing when the focus has moved on before the mouseup was handled', () => {
    render(<Fields />);
    fireEvent.mouseDown(field('first'));
    field('first').focus();
    fireEvent.mouseUp(field('first'));
    field('second').focus();
    field('second').setSelectionRange(2, 2);
    act(() => {
      vi.runAllTimers();
    });
    expect(document.activeElement).toBe(field('second'));
    expect(selection(field('second'))).toEqual([2, 2]);
  });
});
