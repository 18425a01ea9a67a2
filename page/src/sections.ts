// The page's sections in sidebar order, each with the colours of its highlighted sidebar button:
// a gradient at 135 degrees, an accent for the border and the inset bar, and the glow around it.
// A new section is one entry here; App's switch then fails to compile until it has a screen.
export type SectionAccent = { from: string; to: string; accent: string; glow: string };

type Section = { key: string; title: string; summary: string; accent: SectionAccent };

export const SECTIONS = [
  {
    key: 'dashboard',
    title: '대시보드',
    summary: '통계 · 목록',
    accent: { from: '#2563a88c', to: '#3b82c459', accent: '#60a5fa', glow: '#60a5fa40' },
  },
  {
    key: 'inventory',
    title: '재고 입력',
    summary: '사진 · 품목 등록',
    accent: { from: '#1665348c', to: '#22c55e40', accent: '#4ade80', glow: '#4ade8033' },
  },
  {
    key: 'scan',
    title: 'QR 조회',
    summary: 'QR 리더기 스캔 조회',
    accent: { from: '#78350f8c', to: '#f59e0b4d', accent: '#fbbf24', glow: '#fbbf2440' },
  },
  {
    key: 'label',
    title: '라벨 출력',
    summary: 'ZD-421T 라벨',
    accent: { from: '#4c1d958c', to: '#a78bfa4d', accent: '#a78bfa', glow: '#a78bfa33' },
  },
  {
    key: 'presets',
    title: '입력 설정',
    summary: '드롭다운 프리셋',
    accent: { from: '#064e3b8c', to: '#34d39947', accent: '#34d399', glow: '#34d39933' },
  },
  {
    key: 'excel',
    title: '엑셀/백업',
    summary: '불러오기 · DB 백업',
    accent: { from: '#8318438c', to: '#fb718547', accent: '#fb7185', glow: '#fb718533' },
  },
  {
    key: 'guide',
    title: '운영 안내',
    summary: '절차 · 사용법',
    accent: { from: '#7c2d128c', to: '#fb923c47', accent: '#fb923c', glow: '#fb923c33' },
  },
] as const satisfies readonly Section[];

export type SectionKey = (typeof SECTIONS)[number]['key'];

// The highlighted button's look, from its section's colours.
export function accentStyle({ from, to, accent, glow }: SectionAccent) {
  return {
    background: `linear-gradient(135deg, ${from}, ${to})`,
    borderColor: accent,
    boxShadow: `inset 4px 0 0 ${accent}, 0 2px 12px ${glow}`,
  };
}
