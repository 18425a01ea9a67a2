// Handlers for fields that select their whole text when they gain the focus. WebKitGTK ends the
// click that gave the focus with a mouseup that puts the caret under the pointer, undoing the
// selection made on focus, and typed digits would join the old number; so the text is selected
// again once that mouseup has been handled, or at the first key pressed before then, so that the
// key replaces the text. (Cancelling the mouseup instead would keep a number field's step button
// pressed, stepping on and on.) A click in a field that already has the focus places the caret
// as usual.
import { useMemo, useRef, type FocusEvent, type KeyboardEvent, type MouseEvent } from 'react';

export interface SelectOnFocusHandlers {
  onMouseDown: (event: MouseEvent<HTMLInputElement>) => void;
  onMouseUp: (event: MouseEvent<HTMLInputElement>) => void;
  onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void;
  onFocus: (event: FocusEvent<HTMLInputElement>) => void;
}

export function useSelectOnFocus(): SelectOnFocusHandlers {
  // The field whose focusing press is under way, if any.
  const focusingPress = useRef<HTMLInputElement | null>(null);
  // Selects the pressed field again, once its mouseup has been handled or at the next key.
  const selectAgain = useRef<(() => void) | null>(null);
  return useMemo(
    () => ({
      onMouseDown: (event) => {
        const field = event.currentTarget;
        focusingPress.current = field.ownerDocument.activeElement === field ? null : field;
      },
      onMouseUp: (event) => {
        const field = event.currentTarget;
        if (focusingPress.current === field) {
          const select = () => {
            clearTimeout(timer);
            if (selectAgain.current === select) selectAgain.current = null;
            if (field.ownerDocument.activeElement === field) field.select();
          };
          // A task of its own runs after the web view has handled this mouseup.
          const timer = setTimeout(select, 0);
          selectAgain.current = select;
        }
        focusingPress.current = null;
      },
      onKeyDown: () => selectAgain.current?.(),
      onFocus: (event) => event.currentTarget.select(),
    }),
    [],
  );
}
