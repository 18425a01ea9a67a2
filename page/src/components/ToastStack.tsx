import type { Toast } from '../notices';

const TITLES: Record<string, string> = { success: '완료', error: '오류' };

export function ToastStack({ toasts }: { toasts: Toast[] }) {
  return (
    <div className="toast-container">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast toast-${toast.type}`} role="status">
          <strong>{TITLES[toast.type] ?? '알림'}</strong>
          <span>{toast.message}</span>
        </div>
      ))}
    </div>
  );
}
