// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { COMMIT_WAIT_LIMIT_MS, CompositionWatch, ENDED_COMPOSITION_DUE_MS, useTypedTextAction } from './composition';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// The events of a field as the window delivers them, by name: a composition's start, an input
// event, and its end with or without text.
type Step = 'start' | 'input' | 'end' | `end:${string}`;
function deliver(target: EventTarget, steps: readonly Step[]) {
  for (const step of steps) {
    if (step === 'start') target.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    else if (step === 'input') target.dispatchEvent(new Event('input', { bubbles: true }));
    else target.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: step.slice(4) }));
  }
}

function freshWatch() {
  const doc = document.implementation.createHTMLDocument();
  const field = doc.body.appendChild(doc.createElement('input'));
  return { watch: new CompositionWatch(doc), field };
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('CompositionWatch: whether a syllable is due', () => {
  // WebKitGTK with ibus: each syllable ends with the syllable taken out (input, end without text)
  // and put back by the commit (input, end with it); a press ends the last one the same way.
  it.each<[string, Step[], boolean]>([
    ['nothing typed', [], false],
    ['a syllable being composed', ['start', 'input'], true],
    ['a composition ended with its text after its input', ['start', 'input', 'end:부'], false],
    ['the syllable taken out by the press, its commit still to come', ['start', 'input', 'input', 'end:'], true],
    ['the commit arrived', ['start', 'input', 'input', 'end:', 'input', 'end:부'], false],
    [
      'the next syllable begun after a commit',
      ['start', 'input', 'input', 'end:', 'input', 'end:산', 'start', 'input'],
      true,
    ],
    ['an end with its text ahead of its input event', ['start', 'end:부'], true],
    ['that input event arrived', ['start', 'end:부', 'input'], false],
  ])('%s: %s', (_, steps, due) => {
    const { watch, field } = freshWatch();
    deliver(field, steps);
    expect(watch.unsettled()).toBe(due);
  });

  it('an end without text that no commit follows (Backspace emptied it) is idle again after a while', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const { watch, field } = freshWatch();
    deliver(field, ['start', 'input', 'input', 'end:']);
    vi.advanceTimersByTime(ENDED_COMPOSITION_DUE_MS - 1);
    expect(watch.unsettled()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(watch.unsettled()).toBe(false);
  });
});

describe('CompositionWatch: waiting for the syllable', () => {
  it('resolves at once when nothing is due', async () => {
    const { watch } = freshWatch();
    let done = false;
    void watch.settled().then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(true);
  });

  it('resolves in a task after the commit, once the handlers of its events have run', async () => {
    const { watch, field } = freshWatch();
    const seen: string[] = [];
    field.addEventListener('input', () => seen.push('input handled'));
    deliver(field, ['start', 'input', 'input', 'end:']);
    seen.length = 0;
    const waited = watch.settled().then(() => seen.push('settled'));
    await nextTask();
    expect(seen).toEqual([]);
    deliver(field, ['input', 'end:부']);
    expect(seen).toEqual(['input handled']);
    await waited;
    expect(seen).toEqual(['input handled', 'settled']);
  });

  it('waits on while the input method catches up: a syllable begun before its turn', async () => {
    const { watch, field } = freshWatch();
    deliver(field, ['start', 'input', 'input', 'end:']);
    let done = false;
    void watch.settled().then(() => (done = true));
    // The commit of one syllable and, at once, the next one from a key typed before the click.
    deliver(field, ['input', 'end:산', 'start', 'input']);
    await nextTask();
    await nextTask();
    expect(done).toBe(false);
    deliver(field, ['input', 'end:', 'input', 'end:부']);
    await nextTask();
    expect(done).toBe(true);
  });

  it.each<[string, Step[]]>([
    ['a composition that no press ends', ['start', 'input']],
    ['a commit that never comes', ['start', 'input', 'end:']],
  ])('is bounded, from the call: %s', async (_, steps) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const { watch, field } = freshWatch();
    deliver(field, steps);
    // A page busy for a while between the end and the click.
    vi.advanceTimersByTime(COMMIT_WAIT_LIMIT_MS * 2);
    let done = false;
    void watch.settled().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(COMMIT_WAIT_LIMIT_MS - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    // Then the task after it.
    await vi.runAllTimersAsync();
    expect(done).toBe(true);
  });
});

// A field whose state an action reads, as every screen keeps its typed text.
function NoteForm({ onSave }: { onSave: (text: string) => void }) {
  const [text, setText] = useState('');
  const save = useTypedTextAction(() => onSave(text));
  return (
    <>
      <input aria-label="메모" value={text} onChange={(event) => setText(event.target.value)} />
      <button type="button" disabled={text === '' && !save.syllableDue()} {...save.buttonProps}>
        저장
      </button>
    </>
  );
}

// Typing through the input method: `committed` stands in the field, `composing` after it.
function typeComposing(field: HTMLElement, committed: string, composing: string) {
  fireEvent.compositionStart(field);
  fireEvent.input(field, { target: { value: committed + composing } });
}
// The press ends the composition: the syllable is taken out of the field, to come back by commit.
function takeOut(field: HTMLElement, committed: string) {
  fireEvent.input(field, { target: { value: committed } });
  fireEvent.compositionEnd(field, { data: '' });
}
function commit(field: HTMLElement, text: string, syllable: string) {
  fireEvent.input(field, { target: { value: text } });
  fireEvent.compositionEnd(field, { data: syllable });
}

describe('useTypedTextAction', () => {
  const parts = () => ({ field: screen.getByLabelText('메모'), button: screen.getByRole('button') as HTMLButtonElement });

  it('a click whose press came before the commit runs the action once the commit is in, with the whole text', async () => {
    const onSave = vi.fn();
    render(<NoteForm onSave={onSave} />);
    const { field, button } = parts();
    typeComposing(field, '생산', '부');
    takeOut(field, '생산');
    // The press keeps the focus in the field, where the commit lands.
    expect(fireEvent.mouseDown(button)).toBe(false);
    fireEvent.click(button);
    // Clicked again while it waits: the same request.
    fireEvent.click(button);
    expect(onSave).not.toHaveBeenCalled();
    commit(field, '생산부', '부');
    await act(nextTask);
    expect(onSave.mock.calls).toEqual([['생산부']]);
  });

  it('a click while the syllable is still composed waits for the press to end it', async () => {
    const onSave = vi.fn();
    render(<NoteForm onSave={onSave} />);
    const { field, button } = parts();
    typeComposing(field, '파', '손');
    expect(fireEvent.mouseDown(button)).toBe(false);
    fireEvent.click(button);
    takeOut(field, '파');
    expect(onSave).not.toHaveBeenCalled();
    commit(field, '파손', '손');
    await act(nextTask);
    expect(onSave.mock.calls).toEqual([['파손']]);
  });

  it('with nothing due, the press is left alone and the click acts at once', () => {
    const onSave = vi.fn();
    render(<NoteForm onSave={onSave} />);
    const { field, button } = parts();
    typeComposing(field, '', '컵');
    commit(field, '컵', '컵');
    expect(fireEvent.mouseDown(button)).toBe(true);
    fireEvent.click(button);
    expect(onSave.mock.calls).toEqual([['컵']]);
  });

  it('a lone syllable taken out of its field leaves the button enabled until the commit puts it back', async () => {
    const onSave = vi.fn();
    render(<NoteForm onSave={onSave} />);
    const { field, button } = parts();
    typeComposing(field, '', '컵');
    takeOut(field, '');
    expect(button.disabled).toBe(false);
    fireEvent.mouseDown(button);
    fireEvent.click(button);
    commit(field, '컵', '컵');
    await act(nextTask);
    expect(onSave.mock.calls).toEqual([['컵']]);
  });
});
