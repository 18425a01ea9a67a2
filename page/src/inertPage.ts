// While a modal dialog drawn outside the page's root element is open, the page behind it takes
// neither the keyboard focus nor presses: Tab then stays in the dialog, where its focus can be
// seen, instead of reaching controls hidden under the scrim. Closing gives the focus back to
// what had it before.
import { useEffect } from 'react';

export function useInertPage() {
  useEffect(() => {
    const root = document.getElementById('root');
    if (!root) return undefined;
    const before = document.activeElement;
    root.inert = true;
    return () => {
      root.inert = false;
      if (before instanceof HTMLElement && before.isConnected) before.focus({ preventScroll: true });
    };
  }, []);
}
