/*
 * Parses stored JSON text into a Node tree that records byte offsets, in one recursive-descent
 * pass over a string_view. document reads a single value between optional whitespace and refuses
 * anything after it. value dispatches on the first byte to literal, string, number, array or
 * object, each advancing pos_. On error, fail stores the message in error_ and returns false, and
 * every caller returns false at once, so the first failure is the one reported. with_position
 * turns an error's offset into a line and column.
 */
#include "json/text_reader.h"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "lib/text.h"
#include "lib/utf8.h"

namespace tolvo::json {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  ParsedText document() {
    ParsedText out;
    skip_ws();
    if (!value(out.node, 0)) {
      out.error = error_;
      return out;
    }
    skip_ws();
    // Most errors point one past the offending byte, which with_position shows as that byte's
    // 1-based column. For "1 x", pos_ is 2, the offset 3, and the column 3.
    if (pos_ < s_.size()) out.error = DecodeError{"trailing characters", pos_ + 1};
    return out;
  }

 private:
  bool fail(std::string message, std::size_t offset) {
    error_ = {std::move(message), offset};
    return false;
  }
  // End-of-text errors use pos_, which is then the text's length, so the column shown is that of
  // the last character.
  bool eof_in(const char* what) { return fail(fmt::format("EOF while parsing {}", what), pos_); }

  void skip_ws() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    for (char c : word) {
      if (pos_ >= s_.size()) return eof_in("a value");
      // A mismatch points one past the first differing byte: "nulx" fails at offset 4, while "nul"
      // at the end of the text is an EOF error.
      if (s_[pos_] != c) return fail("expected ident", pos_ + 1);
      ++pos_;
    }
    return true;
  }

  // Reads one value into `node`. A value that the error cuts short ends at kUnfinished, and
  // keeps what was read of it.
  bool value(Node& node, std::size_t depth) {
    node.begin = pos_;
    // `end` stays kUnfinished until the value has been read completely. A node cut short by an
    // error is marked this way but keeps its partial contents.
    node.end = kUnfinished;
    if (pos_ >= s_.size()) return eof_in("a value");
    char c = s_[pos_];
    bool ok = true;
    switch (c) {
      case 'n':
        ok = literal("null");
        node.type = Node::Type::Null;
        break;
      case 't':
        ok = literal("true");
        node.type = Node::Type::Bool;
        node.boolean = true;
        break;
      case 'f':
        ok = literal("false");
        node.type = Node::Type::Bool;
        break;
      case '"':
        node.type = Node::Type::String;
        ok = string(node.text);
        break;
      case '[':
        ok = array(node, depth);
        break;
      case '{':
        ok = object(node, depth);
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = number(node);
        } else {
          return fail("expected value", pos_ + 1);
        }
    }
    if (ok) node.end = pos_;
    return ok;
  }

  bool number(Node& node) {
    std::size_t start = pos_;
    bool negative = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ >= s_.size()) return eof_in("a value");
    // A leading zero is taken alone, so "01" reads as 0. The 1 is then refused by the caller, as
    // trailing characters at the top level or as a missing separator inside an array.
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    } else {
      return fail("invalid number", pos_ + 1);
    }
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      // A point or exponent with no digits after it fails: "1." at the end of the text is EOF, and
      // "1.x" is an invalid number at offset 3.
      if (pos_ == digits)
        return pos_ >= s_.size() ? eof_in("a value") : fail("invalid number", pos_ + 1);
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits)
        return pos_ >= s_.size() ? eof_in("a value") : fail("invalid number", pos_ + 1);
    }
    std::string lexeme(s_.substr(start, pos_ - start));
    if (!is_float) {
      errno = 0;
      if (negative) {
        long long v = std::strtoll(lexeme.c_str(), nullptr, 10);
        if (errno != ERANGE) {
          // "-0" gives 0 from strtoll, so it is stored as UInt and keeps uint_value's default of
          // 0.
          node.type = v < 0 ? Node::Type::Int : Node::Type::UInt;  // "-0" is the integer 0
          if (v < 0) node.int_value = v;
          return true;
        }
      } else {
        unsigned long long v = std::strtoull(lexeme.c_str(), nullptr, 10);
        if (errno != ERANGE) {
          node.type = Node::Type::UInt;
          node.uint_value = v;
          return true;
        }
      }
      // Integers past the 64-bit range read as floating point, like the argument parser does.
    }
    errno = 0;
    double d = std::strtod(lexeme.c_str(), nullptr);
    // ERANGE with a magnitude above 1 means overflow, such as 1e400, and is refused at the
    // number's end. ERANGE from underflow, as with 1e-400, leaves a magnitude of at most 1 and is
    // kept as its rounded result.
    if (errno == ERANGE && (d > 1 || d < -1)) return fail("number out of range", pos_);
    node.type = Node::Type::Float;
    node.float_value = d;
    return true;
  }

  bool hex4(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= s_.size()) return eof_in("a string");
      int h = text::hex_digit_value(s_[pos_]);
      if (h < 0) return fail("invalid escape", pos_ + 1);
      out = out * 16 + static_cast<char32_t>(h);
      ++pos_;
    }
    return true;
  }

  bool string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= s_.size()) return eof_in("a string");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw bytes below 0x20 must be written as escapes inside a string.
      if (c < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_ + 1);
      }
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return eof_in("a string");
        char e = s_[pos_++];
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            char32_t cp;
            if (!hex4(cp)) return false;
            if (is_high_surrogate(cp)) {
              if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                return fail("unexpected end of hex escape", pos_);
              }
              pos_ += 2;
              char32_t low;
              if (!hex4(low)) return false;
              if (!is_low_surrogate(low)) {
                return fail("lone leading surrogate in hex escape", pos_);
              }
              cp = code_point_of_pair(cp, low);
            } else if (is_low_surrogate(cp)) {
              return fail("lone leading surrogate in hex escape", pos_);
            }
            append_utf8(out, cp);
            break;
          }
          default:
            return fail("invalid escape", pos_);
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      // Bytes from 0x80 up must begin a sequence that utf8_sequence_at accepts, and that sequence
      // is copied unchanged. A length of 0 refuses it.
      std::size_t bad = 0;
      std::size_t n = utf8_sequence_at(s_, pos_, bad);
      if (n == 0) return fail("invalid unicode code point", pos_ + 1);
      out.append(s_.substr(pos_, n));
      pos_ += n;
    }
  }

  bool array(Node& node, std::size_t depth) {
    node.type = Node::Type::Array;
    // document starts at depth 0, so the 129th nested container, at depth 128, fails, one past its
    // bracket. This matches from_dom's bound. The node is already typed Array, so the partial tree
    // still shows it.
    if (depth >= kMaxNesting) return fail(std::string(kNestingLimitMessage), pos_ + 1);
    ++pos_;
    skip_ws();
    // The empty case is handled first, so each loop pass expects a value and "[,]" fails as
    // "expected value".
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_ws();
      if (!value(node.items.emplace_back(), depth + 1)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return eof_in("a list");
      if (s_[pos_] == ',') {
        ++pos_;
        skip_ws();
        // For "[1,]" the trailing comma is reported one past the closing bracket.
        if (pos_ < s_.size() && s_[pos_] == ']') return fail("trailing comma", pos_ + 1);
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return fail("expected `,` or `]`", pos_ + 1);
    }
  }

  bool object(Node& node, std::size_t depth) {
    node.type = Node::Type::Object;
    if (depth >= kMaxNesting) return fail(std::string(kNestingLimitMessage), pos_ + 1);
    ++pos_;
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_ws();
      if (pos_ >= s_.size()) return eof_in("an object");
      if (s_[pos_] != '"') return fail("key must be a string", pos_ + 1);
      std::string key;
      if (!string(key)) return false;
      // A whole key is kept even when its value never comes: a repeated key is an error
      // before its value is read.
      Member& member = node.members.emplace_back();
      member.key = std::move(key);
      member.key_end = pos_;
      // The value starts at the key's end for now. This way a member whose colon or value is
      // missing still has a position; value() overwrites begin once it reaches the value's first
      // byte.
      member.value.begin = pos_;
      member.value.end = kUnfinished;
      skip_ws();
      if (pos_ >= s_.size()) return eof_in("an object");
      if (s_[pos_] != ':') return fail("expected `:`", pos_ + 1);
      ++pos_;
      skip_ws();
      if (!value(member.value, depth + 1)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return eof_in("an object");
      if (s_[pos_] == ',') {
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == '}') return fail("trailing comma", pos_ + 1);
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return fail("expected `,` or `}`", pos_ + 1);
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  DecodeError error_;
};

}  // namespace

ParsedText parse_text(std::string_view text) { return Parser(text).document(); }

std::string with_position(std::string_view text, const DecodeError& error) {
  // An offset beyond the text is clamped to the text's length.
  std::size_t offset = std::min(error.offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("{} at line {} column {}", error.message, line, offset - line_start);
}

}  // namespace tolvo::json
