// Notices: how an action ended, shown for five seconds at the lower right. App owns the list, so
// notices outlive section changes; screens receive `notify` as their `showToast` property.
import { useCallback, useEffect, useRef, useState } from 'react';

export type ToastKind = 'info' | 'success' | 'error';

export interface Toast {
  id: number;
  message: string;
  type: ToastKind;
}

export type ShowToast = (message: string, type?: ToastKind) => void;

export const TOAST_DURATION_MS = 5000;

// A failure as the native side reported it: the bridge rejects with the bare error text.
export function errorText(error: unknown): string {
  return String(error);
}

export function useNotices(): { toasts: Toast[]; notify: ShowToast } {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  // Stable for the life of the page, so screens can hold on to it.
  const notify = useCallback<ShowToast>((message, type = 'info') => {
    const id = Date.now() + Math.floor(Math.random() * 1000);
    setToasts((list) => [...list, { id, message, type }]);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToasts((list) => list.filter((toast) => toast.id !== id));
    }, TOAST_DURATION_MS);
    timers.current.add(timer);
  }, []);

  return { toasts, notify };
}
