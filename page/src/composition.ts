// Actions that read typed text run only once the syllable an input method is composing has
// arrived in its field, so that what they store is what the operator saw there.
//
// An input method (ibus with ibus-hangul, say) shows the syllable it is composing in the field
// and commits it only when the next key or a click ends it, and asynchronously. WebKitGTK ends it
// on a press of the mouse button: it takes the syllable out of the field at once (an input event
// and a compositionend, both without text), dispatches the press, and puts the syllable back when
// the input method's commit comes (an input event and a compositionend with the text), into
// whatever holds the focus by then. On a busy machine the commit comes after the press or even
// after the click: a press that moved the focus to the button loses the syllable, and a click
// handled before the commit reads the text without it. So a press on an action's button keeps
// the focus in the field while a syllable is due, and the action waits for it. (Keys that the
// input method has not yet handled when the press comes, on a machine loaded far past its
// cores, are out of the page's sight: their results look like any other syllable's.)
import { useLayoutEffect, useMemo, useRef, type MouseEvent } from 'react';

// The longest an action waits for a syllable, from its click. A commit comes within
// milliseconds of the press, and well inside this on a loaded machine; the limit only keeps an
// action from hanging when none comes (a composition emptied by Backspace, a click that ended
// no composition).
export const COMMIT_WAIT_LIMIT_MS = 2000;
// How long a composition that ended without its text in the field counts as still due. A
// press's own end comes just before the press, but a page busy drawing may take its time over
// the press and the click; a composition emptied by Backspace, which no commit follows, is idle
// again after this.
export const ENDED_COMPOSITION_DUE_MS = 10000;

type Phase =
  // Nothing due.
  | 'idle'
  // Between compositionstart and compositionend: the field shows a syllable not yet committed.
  | 'composing'
  // The composition ended without text: its syllable was taken out of the field and its commit
  // may follow.
  | 'commitDue'
  // The composition ended with its text ahead of the input event that brings it (the order some
  // engines use).
  | 'inputDue';

// What the input method is doing in one document, seen through the composition and input events
// that reach it (listened to first, in the capture phase).
export class CompositionWatch {
  private phase: Phase = 'idle';
  // When the composition ended, in the phases after an end (commitDue, inputDue).
  private endedAt = 0;
  // An input event came since the composition started or its text was taken out.
  private inputSeen = false;
  private readonly waiters = new Set<() => void>();

  constructor(doc: Document) {
    doc.addEventListener('compositionstart', () => this.start(), true);
    doc.addEventListener('compositionend', (event) => this.end((event as CompositionEvent).data ?? ''), true);
    doc.addEventListener('input', () => this.input(), true);
  }

  // A syllable is being composed or is due in its field.
  unsettled(): boolean {
    if (this.phase === 'idle') return false;
    return this.phase === 'composing' || performance.now() - this.endedAt < ENDED_COMPOSITION_DUE_MS;
  }

  // Resolves once the syllable has arrived and the page has handled its events (in a task after
  // them), or once the limit has passed. A syllable begun by then, or taken out again, is waited
  // for too: an input method still catching up on keys typed before the click sends their
  // syllables one after another.
  settled(): Promise<void> {
    if (!this.unsettled()) return Promise.resolve();
    const deadline = performance.now() + COMMIT_WAIT_LIMIT_MS;
    return new Promise((resolve) => {
      let timer: ReturnType<typeof setTimeout>;
      const wait = () => {
        this.waiters.add(arrived);
        timer = setTimeout(() => {
          this.waiters.delete(arrived);
          resolve();
        }, deadline - performance.now());
      };
      const arrived = () => {
        clearTimeout(timer);
        this.waiters.delete(arrived);
        setTimeout(() => (this.unsettled() && performance.now() < deadline ? wait() : resolve()), 0);
      };
      wait();
    });
  }

  private start() {
    this.phase = 'composing';
    this.inputSeen = false;
  }

  private end(text: string) {
    if (text === '') {
      this.phase = 'commitDue';
      this.endedAt = performance.now();
      this.inputSeen = false;
    } else if (this.inputSeen) {
      this.arrived();
    } else {
      this.phase = 'inputDue';
      this.endedAt = performance.now();
    }
  }

  private input() {
    this.inputSeen = true;
    if (this.phase === 'inputDue') this.arrived();
  }

  private arrived() {
    this.phase = 'idle';
    for (const done of [...this.waiters]) done();
  }
}

const watches = new WeakMap<Document, CompositionWatch>();

// The one watch of a document, started at its first use.
export function watchComposition(doc: Document): CompositionWatch {
  let watch = watches.get(doc);
  if (!watch) {
    watch = new CompositionWatch(doc);
    watches.set(doc, watch);
  }
  return watch;
}

export interface TypedTextAction {
  // Runs the action now, or once the syllable being composed has arrived; a second call while
  // it waits is the same request and is dropped.
  run: () => void;
  // A syllable is being composed or is due. A button disabled while its field is blank stays
  // enabled then: the press takes a lone syllable out of the field before its commit puts it
  // back, and a press on a disabled button would move the focus away and be lost. Read while
  // drawing: the drawing that follows the syllable's removal comes before its compositionend.
  syllableDue: () => boolean;
  // The action's button: its press keeps the focus in the field while a syllable is due there.
  buttonProps: { onMouseDown: (event: MouseEvent) => void; onClick: () => void };
}

// `action` as of the latest drawing is what runs, so after a wait it reads the state that the
// syllable's input event left.
export function useTypedTextAction(action: () => void): TypedTextAction {
  const latest = useRef(action);
  useLayoutEffect(() => {
    latest.current = action;
  });
  return useMemo(() => {
    const watch = watchComposition(document);
    let waiting = false;
    const run = () => {
      if (!watch.unsettled()) {
        latest.current();
        return;
      }
      if (waiting) return;
      waiting = true;
      void watch.settled().then(() => {
        waiting = false;
        latest.current();
      });
    };
    const onMouseDown = (event: MouseEvent) => {
      if (watch.unsettled()) event.preventDefault();
    };
    return { run, syllableDue: () => watch.unsettled(), buttonProps: { onMouseDown, onClick: run } };
  }, []);
}
