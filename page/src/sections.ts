// The page's sections in sidebar order. The sidebar's highlight colour follows a button's
// position in this list, so reordering it recolours the buttons.
export const SECTIONS = [
  { key: 'dashboard', title: '대시보드', summary: '통계 · 목록' },
  { key: 'inventory', title: '재고 입력', summary: '사진 · 품목 등록' },
  { key: 'scan', title: 'QR 조회', summary: 'QR 리더기 스캔 조회' },
  { key: 'label', title: '라벨 출력', summary: 'ZD-421T 라벨' },
  { key: 'presets', title: '입력 설정', summary: '드롭다운 프리셋' },
  { key: 'excel', title: '엑셀/백업', summary: '불러오기 · DB 백업' },
  { key: 'guide', title: '운영 안내', summary: '절차 · 사용법' },
] as const;

export type SectionKey = (typeof SECTIONS)[number]['key'];
