// Handlers for fields that select their whole text when they gain the focus. WebKitGTK ends the
// click that gave the focus with a mouseup that puts the caret under the pointer, undoing the
// selection made on focus, and typed digits would join the old number; so the text is selected
// again once that mouseup has been handled. (Cancelling the mouseup instead would keep a number
// field's step button pressed, stepping on and on.) A click in a field that already has the
// focus places the caret as usual.
import { useMemo, useRef, type FocusEvent, type MouseEvent } from 'react';

export interface SelectOnFocusHandlers {
  onMouseDown: (event: MouseEvent<HTMLInputElement>) => void;
  onMouseUp: (event: MouseEvent<HTMLInputElement>) => void;
  onFocus: (event: FocusEvent<HTMLInputElement>) => void;
}

export function useSelectOnFocus(): SelectOnFocusHandlers {
  // The field whose focusing press is under way, if any.
  const focusingPress = useRef<HTMLInputElement | null>(null);
  return useMemo(
    () => ({
      onMouseDown: (event) => {
        const field = event.currentTarget;
        focusingPress.current = field.ownerDocument.activeElement === field ? null : field;
      },
      onMouseUp: (event) => {
        const field = event.currentTarget;
        if (focusingPress.current === field) {
          // A task of its own runs after the web view has handled this mouseup.
          setTimeout(() => {
            if (field.ownerDocument.activeElement === field) field.select();
          }, 0);
        }
        focusingPress.current = null;
      },
      onFocus: (event) => event.currentTarget.select(),
    }),
    [],
  );
}
