// The fixed walk-through of the usual course of work, one line per section.
import { PageBanner, PageContent, PanelCard } from '../components/Layout';

// In the order of the work, not of the sidebar; the bold parts are the sections' titles.
const GUIDE_STEPS: readonly [string, string][] = [
  ['재고 입력', '에서 품목 정보와 사진을 등록하면 QR 토큰이 자동 생성됩니다.'],
  ['라벨 출력', '에서 QR 라벨을 인쇄해 물품에 부착합니다.'],
  ['QR 조회', '에서 USB QR 리더기로 라벨을 스캔하면 해당 물품이 바로 조회되어 보관/출고/폐기를 처리할 수 있습니다.'],
  ['대시보드', '에서 전체 통계와 목록을 확인하고 검색합니다.'],
  ['엑셀/백업', '에서 엑셀 입출력과 로컬 DB 백업·복원을 처리합니다.'],
  ['입력 설정', '에서 부서·품목·사이즈 드롭다운 프리셋을 관리합니다.'],
];

export function GuidePage() {
  return (
    <PageContent>
      <PageBanner
        title="운영 안내"
        subtitle="서버 없이 이 PC 한 대에서 재고 등록 · QR 인쇄 · 스캔 조회를 모두 처리합니다."
      />
      <PanelCard title="사용 가이드" subtitle="왼쪽 섹션을 기준으로 오른쪽 전체 페이지가 바뀌도록 구성했습니다.">
        <div className="guide-steps">
          {GUIDE_STEPS.map(([title, rest], index) => (
            <div key={title}>
              {index + 1}. <strong>{title}</strong>
              {rest}
            </div>
          ))}
        </div>
      </PanelCard>
    </PageContent>
  );
}
