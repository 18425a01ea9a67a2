/*
 * Writes the registration template workbook with two sheets. The form sheet takes its header
 * cells, widths, sample row and blank rows from template_columns() of the shared column table; the
 * guide sheet writes kGuideLines one per row in column 0. write_registration_template uses one
 * XlsxWriter, writes the form sheet first and the guide sheet second, so the form is the first
 * sheet, and it calls save only after both succeed. Each sheet builds its own cell formats from
 * CellStyle values through the writer.
 */
#include "commands/registration_template.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "commands/workbook_columns.h"

#include "workbook/xlsx_writer.h"

namespace tolvo::commands {

using workbook::CellStyle;
using workbook::XlsxWriter;

namespace {

// Row 0 holds the headers and row 1 the sample, so the blank rows run from row 2 to row 51
// inclusive (2 + 50 - 1).
constexpr int kFirstBlankRow = 2;
constexpr int kBlankRows = 50;
// Row heights in points; the header row is taller than the sample and blank rows.
constexpr double kHeaderRowPoints = 28;
constexpr double kRowPoints = 20;
// Width of the guide sheet's only column, which holds all of the guide text.
constexpr double kGuideWidth = 70;

// Chooses which of the guide sheet's three formats a line gets.
enum class LineStyle { Plain, Title, Heading };

struct GuideLine {
  const char* text;
  LineStyle style;
};

// Each entry becomes one row, in order from row 0; an empty text gives a spacing row. The array's
// size must match the number of entries.
constexpr std::array<GuideLine, 31> kGuideLines = {{
    {"Corvatile 엑셀 불러오기 작성 안내", LineStyle::Title},
    {"", LineStyle::Plain},
    {"★ 필수 열 (* 표시)", LineStyle::Heading},
    {"  - 품목명: 재고 아이템 이름 (예: 시멘트포대 20kg)", LineStyle::Plain},
    {"  - 품목분류: 종류/카테고리 (예: 원자재, 완제품, 소모품)", LineStyle::Plain},
    {"  - 입고부서: 담당 부서명 (예: 생산부, 자재팀)", LineStyle::Plain},
    {"", LineStyle::Plain},
    {"★ 선택 열", LineStyle::Heading},
    {"  - 사이즈: 규격/크기 (예: 20kg, A4, 1.5m)", LineStyle::Plain},
    {"  - 신품여부: 신품이면 Y, 중고/기존이면 N (기본값: N)", LineStyle::Plain},
    {"  - 입고수량: 숫자 입력 (기본값: 1)", LineStyle::Plain},
    {"  - 출고수량: 숫자 입력 (기본값: 0, 입고수량 이하여야 함)", LineStyle::Plain},
    {"  - 출고처: 출고 수량이 있으면 반드시 입력", LineStyle::Plain},
    {"  - 자산코드: 비워두면 자동 생성 (예: QR-000001)", LineStyle::Plain},
    {"  - 관리방식: QR 입력 시 QR코드 발급 / 비워두면 수량재고", LineStyle::Plain},
    {"", LineStyle::Plain},
    {"★ 사진 등록 방법 (2가지 중 선택)", LineStyle::Heading},
    {"  방법 1 - 파일 경로 직접 입력:", LineStyle::Plain},
    {"    사진 열에 사진 파일의 전체 경로를 입력합니다.", LineStyle::Plain},
    {"    예) C:\\Users\\사용자\\Desktop\\photos\\item1.jpg", LineStyle::Plain},
    {"    예) D:\\사진\\시멘트포대.png", LineStyle::Plain},
    {"", LineStyle::Plain},
    {"  방법 2 - 이미지 직접 삽입:", LineStyle::Plain},
    {"    엑셀에서 사진 열 셀 선택 → [삽입] → [그림] → [셀에 배치]", LineStyle::Plain},
    {"    각 행의 사진 열에 이미지를 직접 삽입하면 불러올 때 자동 인식합니다.", LineStyle::Plain},
    {"", LineStyle::Plain},
    {"★ 주의사항", LineStyle::Heading},
    {"  - 회색 예시 행(2번째 행)은 삭제하거나 비워두세요.", LineStyle::Plain},
    {"  - 같은 자산코드가 이미 등록된 경우 중복 에러가 발생합니다.", LineStyle::Plain},
    {"  - 사진 경로는 이 PC에 실제로 파일이 존재해야 합니다.", LineStyle::Plain},
    {"  - 등록서식 시트에 데이터를 입력한 뒤 저장하고 불러오기하세요.", LineStyle::Plain},
}};

Status write_form_sheet(XlsxWriter& out) {
  TOLVO_ASSIGN_OR_RETURN(auto sheet, out.add_sheet(kTemplateSheetName));

  const CellStyle optional_header{.bold = true,
                                  .font_colour = 0xFFFFFF,
                                  .fill_colour = 0x1F4E79,
                                  .thin_border = true,
                                  .centre_horizontally = true,
                                  .centre_vertically = true};
  // The required style copies the optional one and changes only the fill, so font, border and
  // alignment stay the same.
  CellStyle required_header = optional_header;
  required_header.fill_colour = 0x2E75B6;
  lxw_format* optional_fmt = out.add_format(optional_header);
  lxw_format* required_fmt = out.add_format(required_header);
  lxw_format* sample_fmt = out.add_format({.italic = true,
                                           .font_colour = 0x7F7F7F,
                                           .fill_colour = 0xF2F2F2,
                                           .thin_border = true,
                                           .centre_vertically = true});
  lxw_format* blank_fmt = out.add_format({.thin_border = true, .centre_vertically = true});

  // Sorted by template column, so the header loop writes from left to right.
  const auto columns = template_columns();
  for (const WorkbookColumn* c : columns) {
    // template_columns returns only rows that have a template place, so dereferencing in_template
    // is valid here.
    const TemplatePlace& place = *c->in_template;
    // For example, the required item-name column gets the header "품목명 *", while an optional one
    // keeps its plain header.
    const std::string header =
        place.required ? fmt::format("{} *", c->header) : std::string(c->header);
    TOLVO_TRY(out.write_text(sheet, 0, place.column, header,
                             place.required ? required_fmt : optional_fmt));
    TOLVO_TRY(out.set_column_width(sheet, place.column, place.width));
  }
  TOLVO_TRY(out.set_row_height(sheet, 0, kHeaderRowPoints));

  for (const WorkbookColumn* c : columns) {
    TOLVO_TRY(out.write_text(sheet, 1, c->in_template->column, c->in_template->sample, sample_fmt));
  }
  TOLVO_TRY(out.set_row_height(sheet, 1, kRowPoints));

  // Each blank row gets bordered empty cells in columns 0 to columns.size()-1; the template places
  // in the table are 0 to 10, eleven columns, so this covers exactly them.
  for (int row = kFirstBlankRow; row < kFirstBlankRow + kBlankRows; ++row) {
    TOLVO_TRY(out.set_row_height(sheet, row, kRowPoints));
    for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
      TOLVO_TRY(out.write_blank(sheet, row, col, blank_fmt));
    }
  }
  return ok_status();
}

Status write_guide_sheet(XlsxWriter& out) {
  TOLVO_ASSIGN_OR_RETURN(auto sheet, out.add_sheet(kGuideSheetName));

  lxw_format* title = out.add_format({.bold = true, .font_size = 14, .font_colour = 0x1F4E79});
  lxw_format* heading = out.add_format({.bold = true, .font_colour = 0x2E75B6});
  lxw_format* plain = out.add_format({});
  TOLVO_TRY(out.set_column_width(sheet, 0, kGuideWidth));

  for (int row = 0; row < static_cast<int>(kGuideLines.size()); ++row) {
    const GuideLine& line = kGuideLines[row];
    // Title and Heading get their own formats; every other line gets the plain one.
    lxw_format* f = line.style == LineStyle::Title     ? title
                    : line.style == LineStyle::Heading ? heading
                                                       : plain;
    TOLVO_TRY(out.write_text(sheet, row, 0, line.text, f));
  }
  return ok_status();
}

}  // namespace

// A failing sheet returns before save(), so the workbook is saved only when both sheets were
// written.
Status write_registration_template(const std::filesystem::path& path) {
  XlsxWriter out(path);
  TOLVO_TRY(write_form_sheet(out));
  TOLVO_TRY(write_guide_sheet(out));
  return out.save();
}

}  // namespace tolvo::commands
