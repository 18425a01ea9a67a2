#include "commands/label_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "domain/settings.h"
#include "lib/text.h"

namespace tolvo::commands {

namespace {

// Positions and sizes are printer dots; arithmetic on them saturates instead of wrapping.
using Dots = std::uint32_t;
constexpr Dots kMaxDots = std::numeric_limits<Dots>::max();
constexpr double kDotsPerMm = 8.0;  // 203 dpi printers

// A floating-point value as dots: negative or NaN gives 0, too large the largest count, the
// rest truncated toward zero.
Dots to_dots(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= static_cast<double>(kMaxDots)) return kMaxDots;
  return static_cast<Dots>(value);
}

Dots minus(Dots a, Dots b) { return a > b ? a - b : 0; }
Dots plus(Dots a, Dots b) { return b > kMaxDots - a ? kMaxDots : a + b; }
Dots clamp_dots(std::uint64_t v) { return v > kMaxDots ? kMaxDots : static_cast<Dots>(v); }

// What the label size allows the texts of the QR layout, by the label's shorter side and area in
// millimetres (first matching row wins).
struct SizeTier {
  std::size_t name_width;  // characters
  std::size_t name_lines;
  std::size_t code_width;  // characters
  double small_font;       // font heights as parts of the label height
  double large_font;
};

SizeTier size_tier(double width_mm, double height_mm) {
  const double shorter = std::fmin(width_mm, height_mm);
  const double area = width_mm * height_mm;
  if (shorter <= 32 || area < 1800) return {10, 1, 12, 0.048, 0.072};
  if (shorter <= 42 || area < 3000) return {12, 2, 14, 0.048, 0.072};
  if (area < 5200 || shorter <= 60) return {16, 2, 20, 0.052, 0.078};
  return {20, 2, 24, 0.050, 0.074};
}

// The characters [from, to) of `chars`, which are views into one text, as a text.
std::string_view span_of(const std::vector<std::string_view>& chars, std::size_t from,
                         std::size_t to) {
  if (from >= to) return {};
  const char* begin = chars[from].data();
  const char* end = chars[to - 1].data() + chars[to - 1].size();
  return {begin, static_cast<std::size_t>(end - begin)};
}

std::size_t char_count(std::string_view s) { return text::characters(s).size(); }

bool all_ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The program's earlier asset codes, "QR-", "kvl-QR-" or "kvlstone-QR-" and 6 or 8 digits;
// they print as "QR-" and the last six digits. The digits, or empty when `c` is not one.
std::string_view legacy_code_digits(std::string_view c) {
  for (std::string_view prefix : {"QR-", "kvl-QR-", "kvlstone-QR-"}) {
    if (!c.starts_with(prefix)) continue;
    std::string_view digits = c.substr(prefix.size());
    if ((digits.size() == 6 || digits.size() == 8) && all_ascii_digits(digits)) {
      return digits.substr(digits.size() - 6);
    }
  }
  return {};
}

// The first six bytes of the token (cut back to a character boundary), upper-cased, after
// "QR-": what the QR layout prints for an item without an asset code.
std::string code_from_token(std::string_view token) {
  std::string head;
  for (std::string_view ch : text::characters(token)) {
    if (head.size() + ch.size() > 6) break;
    head.append(ch);
  }
  // The token is printed as text too, so it gets the same guard as every other field.
  return sanitize_zpl("QR-" + text::ascii_upper(head));
}

// ^XA .. ^PQ: the six lines both layouts start with.
void common_start(std::vector<std::string>& lines, Dots width, Dots height, std::uint32_t copies) {
  lines.emplace_back("^XA");
  lines.emplace_back("^CI28");  // UTF-8, so item texts go out as stored
  lines.push_back(fmt::format("^PW{}", width));
  lines.push_back(fmt::format("^LL{}", height));
  lines.emplace_back("^LH0,0");
  lines.push_back(fmt::format("^PQ{}", copies == 0 ? 1 : copies));
}

// One line of text in a field block of `block` dots, font 0 at `font` dots high and wide.
std::string text_field(Dots x, Dots y, Dots font, Dots block, char align, std::string_view s) {
  return fmt::format("^FO{},{}^A0N,{},{}^FB{},1,0,{},0^FD{}^FS", x, y, font, font, block, align, s);
}

void qr_layout(std::vector<std::string>& lines, const InventoryItem& item,
               const LabelPrintConfig& config, Dots width, Dots height, const std::string& token) {
  const SizeTier tier = size_tier(config.width_mm, config.height_mm);
  // The sides of QR versions 1 to 4, whose byte capacities at level L are 17, 32 and 53.
  const Dots modules = token.size() < 18   ? 21
                       : token.size() < 33 ? 25
                       : token.size() < 54 ? 29
                                           : 33;
  Dots mag = minus(height, 8) / modules;
  if (mag < 4) mag = 3;
  if (mag > 10) mag = 10;
  const Dots symbol = mag * modules;
  const Dots x = symbol + 16;
  Dots column = minus(width, symbol + 32);
  if (column < 51) column = 50;
  const Dots large = std::max<Dots>(to_dots(height * tier.large_font), 18);
  const Dots small = std::max<Dots>(to_dots(height * tier.small_font), 14);

  lines.push_back(fmt::format("^FO8,4^BQN,2,{}^FDLA,{}^FS", mag, token));

  Dots y = 4;
  for (const auto& line :
       wrap_lines(sanitize_zpl(item.item_name), tier.name_width, tier.name_lines)) {
    lines.push_back(text_field(x, y, large, column, 'L', line));
    y = plus(y, plus(large, 4));
  }
  y = plus(y, 4);

  // A stored code of spaces only still counts as a code here (it prints as "-").
  const std::string code =
      item.asset_code.empty() ? code_from_token(item.qr_token) : sanitize_zpl(item.asset_code);
  for (const auto& line : code_lines(code, tier.code_width)) {
    lines.push_back(text_field(x, y, small, column, 'L', line));
    y = plus(y, plus(small, 3));
  }
  y = plus(y, 3);

  const std::string type = sanitize_zpl(item.item_type);
  if (!type.empty()) {
    lines.push_back(text_field(x, y, small, column, 'L', truncate_chars(type, tier.code_width)));
  }
}

void code128_layout(std::vector<std::string>& lines, const InventoryItem& item, Dots width,
                    Dots height, const std::string& token) {
  const std::string data =
      text::trim(item.asset_code).empty() ? token : sanitize_zpl(item.asset_code);
  Dots available = minus(width, 16);
  if (available < 51) available = 50;
  // One code set: 11 modules a character, 35 for start, check and stop.
  const std::uint64_t modules = 11 * static_cast<std::uint64_t>(char_count(data)) + 35;
  const Dots module_width =
      modules > available ? 1 : static_cast<Dots>(std::min<std::uint64_t>(available / modules, 2));
  const Dots bar_width = clamp_dots(module_width * modules);
  const Dots bar_height =
      std::max<Dots>(std::max(to_dots(bar_width * 0.15), to_dots(height * 0.3)), 40);
  const Dots name_font = std::max<Dots>(to_dots(height * 0.10), 20);
  const Dots type_font = std::max<Dots>(to_dots(height * 0.075), 16);
  const Dots bar_x = minus(available, bar_width) / 2 + 8;

  lines.push_back(fmt::format("^BY{}", module_width));
  lines.push_back(fmt::format("^FO{},10^BCN,{},Y,N,N^FD{}^FS", bar_x, bar_height, data));
  const Dots name_y = plus(bar_height, 40);
  lines.push_back(text_field(8, name_y, name_font, available, 'C',
                             truncate_chars(sanitize_zpl(item.item_name), 28)));
  const std::string type = sanitize_zpl(item.item_type);
  if (!type.empty()) {
    lines.push_back(text_field(8, plus(name_y, plus(name_font, 4)), type_font, available, 'C',
                               truncate_chars(type, 30)));
  }
}

}  // namespace

std::string sanitize_zpl(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '^' || c == '~' || c == '\n') c = ' ';
  }
  return text::trimmed(out);
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::string collapsed = text::collapse_white_space(text);
  const auto chars = text::characters(collapsed);
  if (chars.size() <= n) return collapsed;
  const std::size_t keep = n == 0 ? 0 : n - 1;
  return text::trimmed(span_of(chars, 0, keep)) + "…";
}

std::vector<std::string> wrap_lines(std::string_view text, std::size_t width,
                                    std::size_t max_lines) {
  const std::string collapsed = text::collapse_white_space(text);
  std::vector<std::string> lines;
  if (width > 0) {
    const auto chars = text::characters(collapsed);
    const std::size_t count = chars.size();
    std::size_t pos = 0;
    while (lines.size() < max_lines && pos < count) {
      const std::size_t end = std::min(pos + width, count);
      std::size_t cut = end;
      // Only a space inside the window may end the line; one right after it does not.
      if (end < count) {
        for (std::size_t k = end; k > pos; --k) {
          if (chars[k - 1] == " ") {
            cut = k - 1;
            break;
          }
        }
      }
      std::string line = text::trimmed(span_of(chars, pos, cut));
      if (!line.empty()) lines.push_back(std::move(line));
      pos = cut;
      while (pos < count && chars[pos] == " ") ++pos;
    }
  }
  if (lines.empty()) lines.emplace_back("-");
  return lines;
}

std::vector<std::string> code_lines(std::string_view code, std::size_t width) {
  const std::string c = text::collapse_white_space(code);
  if (c.empty()) return {"-"};
  if (std::string_view digits = legacy_code_digits(c); !digits.empty()) {
    return {"QR-", std::string(digits)};
  }
  const std::size_t count = char_count(c);
  if (count <= width) return {c};

  // Break at hyphens, greedily; the hyphen at a break is not printed.
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    std::size_t dash = c.find('-', start);
    pieces.push_back(c.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (pieces.size() > 1) {
    std::vector<std::string> lines;
    std::string current = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      std::string candidate = current + "-" + pieces[i];
      if (char_count(candidate) > width) {
        lines.push_back(std::move(current));
        current = pieces[i];
      } else {
        current = std::move(candidate);
      }
    }
    lines.push_back(std::move(current));
    if (std::all_of(lines.begin(), lines.end(),
                    [&](const std::string& l) { return char_count(l) <= width; })) {
      return lines;
    }
  }
  const std::size_t needed = width == 0 ? 2 : std::max<std::size_t>((count + width - 1) / width, 2);
  return wrap_lines(c, width, needed);
}

std::string build_zpl(const InventoryItem& item, const LabelPrintConfig& config,
                      std::string_view code_type) {
  const Dots width = to_dots(config.width_mm * kDotsPerMm);
  const Dots height = to_dots(config.height_mm * kDotsPerMm);
  const std::string token = sanitize_zpl(item.qr_token);

  std::vector<std::string> lines;
  common_start(lines, width, height, config.copies);
  if (code_type == kBarcodeCodeType) {
    code128_layout(lines, item, width, height, token);
  } else {
    qr_layout(lines, item, config, width, height, token);
  }
  lines.emplace_back("^XZ");

  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace tolvo::commands
