#include "workbook/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "lib/utf8.h"

namespace tolvo::workbook {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// A UTF-16 part: its byte-order mark, or "<" as the first code unit.
bool looks_like_utf16(std::string_view head) {
  return head.starts_with("\xFE\xFF") || head.starts_with("\xFF\xFE") ||
         head.starts_with(std::string_view("<\0", 2)) ||
         head.starts_with(std::string_view("\0<", 2));
}

// A character of the C0 range that XML 1.0 does not allow (tab, line feed and carriage return
// it does).
bool is_forbidden_control(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

void append_escape(std::string& out, unsigned unit) { out += fmt::format("_x{:04X}_", unit); }

// Makes UTF-8 text acceptable to the parser, piece by piece: a sequence cut by the end of one
// piece is held back and completed by the next.
class Utf8Repair {
 public:
  // The repaired text of `piece` (after what was held back) is appended to `out`; at the `last`
  // piece nothing is held back.
  void feed(std::string_view piece, bool last, std::string& out) {
    std::string joined;
    if (!held_.empty()) {
      joined = held_ + std::string(piece);
      held_.clear();
      piece = joined;
    }
    std::size_t bad = 0;
    for (std::size_t i = 0; i < piece.size();) {
      const unsigned char c = static_cast<unsigned char>(piece[i]);
      if (c < 0x80) {
        if (is_forbidden_control(c)) {
          append_escape(out, c);
        } else {
          out += static_cast<char>(c);
        }
        ++i;
        continue;
      }
      const std::size_t n = utf8_sequence_at(piece, i, bad);
      if (n == 0) {
        if (!last && i + bad == piece.size()) {
          held_ = piece.substr(i);
          break;
        }
        out += kReplacement;
        replaced_ = true;
        i += bad;
        continue;
      }
      const std::string_view seq = piece.substr(i, n);
      if (seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF") {
        append_escape(out, seq == "\xEF\xBF\xBE" ? 0xFFFE : 0xFFFF);
      } else {
        out.append(seq);
      }
      i += n;
    }
  }

  // Whether any ill-formed part was replaced so far.
  bool replaced() const { return replaced_; }

 private:
  std::string held_;
  bool replaced_ = false;
};

struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// What is handed to expat at a time while no token stays open: the pieces the package inflates in.
constexpr std::size_t kFirstPiece = 64u << 10;
// The most handed over at once, so that what expat holds (the open token and the new text, in a
// buffer it doubles) stays within the int it counts in, however long the token.
constexpr std::size_t kLargestPiece = 256u << 20;

// One parse: the parser, made at the first piece once the encoding is known, and what it found.
//
// The expat we build against (2.5; later ones defer reparsing by themselves) scans a token that is
// still open at the end of what it was given again from its start at every call: fed in fixed
// pieces, one 40 MB attribute or comment cost its length times the number of pieces. So text is
// held back until it is at least as long as the open token, which then at least doubles between
// two scans, and each token costs a few times its length (the parser holds it whole in any case).
// Where the open token starts is known from the events: every kind of markup reports one (a
// default handler takes what no other does), and the open token begins where the last one ended.
class Stream {
 public:
  explicit Stream(XmlEvents& events) : events_(events) {}

  void feed(std::string_view piece, bool last) {
    if (failed()) return;
    if (!parser_ && !start(piece)) return;
    if (utf16_) {
      pending_.append(piece);
    } else {
      repair_.feed(piece, last, pending_);
    }
    if (!last && pending_.size() < want_) return;
    parse(pending_, last);
    pending_.clear();
    want_ = std::clamp<std::uint64_t>(held_by_parser(), kFirstPiece, kLargestPiece);
    // A long token's room is not kept for the rest of the part.
    if (pending_.capacity() > 4 * want_) std::string().swap(pending_);
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  bool replaced_ill_formed_utf8() const { return repair_.replaced(); }
  std::uint64_t scanned() const { return scanned_; }

 private:
  bool start(std::string_view head) {
    utf16_ = looks_like_utf16(head);
    parser_.reset(XML_ParserCreate(utf16_ ? nullptr : "UTF-8"));
    if (!parser_) {
      error_ = "XML 파서를 만들 수 없습니다";
      return false;
    }
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &Stream::on_open, &Stream::on_close);
    XML_SetCharacterDataHandler(parser_.get(), &Stream::on_text);
    XML_SetStartDoctypeDeclHandler(parser_.get(), &Stream::on_doctype);
    // Comments, processing instructions, the XML declaration, white space outside the root:
    // nothing we read, but each tells where the parser has got to. The "Expand" form leaves
    // references to be resolved as before.
    XML_SetDefaultHandlerExpand(parser_.get(), &Stream::on_other);
    // Parameter entities and external entities stay unread (expat's defaults); without a
    // document type declaration no entity can be declared at all.
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    return true;
  }

  // The bytes handed over that no event has covered yet: the token left open, which expat keeps
  // and scans again with the next text.
  std::uint64_t held_by_parser() const { return handed_ - parsed_to_; }

  void parse(std::string_view text, bool last) {
    scanned_ += held_by_parser() + text.size();
    handed_ += text.size();
    if (XML_Parse(parser_.get(), text.data(), static_cast<int>(text.size()), last ? 1 : 0) ==
        XML_STATUS_OK) {
      return;
    }
    if (!stopped()) {
      stopped_because_ = XML_ErrorString(XML_GetErrorCode(parser_.get()));
    }
    error_ =
        fmt::format("{} ({}행 {}열)", stopped_because_, XML_GetCurrentLineNumber(parser_.get()),
                    XML_GetCurrentColumnNumber(parser_.get()) + 1);
  }

  void stop(std::string why) {
    stopped_because_ = std::move(why);
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  // expat may still call back after a stop (the close of the element that stopped it); those
  // calls are not passed on.
  bool stopped() const { return !stopped_because_.empty(); }

  // Called at every event: the parser has got past its end.
  void reached_event_end() {
    const XML_Index at = XML_GetCurrentByteIndex(parser_.get());
    if (at < 0) return;
    const auto end = static_cast<std::uint64_t>(at) +
                     static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser_.get()));
    parsed_to_ = std::clamp(end, parsed_to_, handed_);
  }

  static void on_open(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& s = *static_cast<Stream*>(self);
    s.reached_event_end();
    if (s.stopped()) return;
    if (++s.depth_ > kMaxXmlDepth) {
      s.stop(fmt::format("요소가 너무 깊이 중첩되었습니다 (최대 {}단계)", kMaxXmlDepth));
      return;
    }
    s.events_.open(name, XmlAttributes(attributes));
  }
  static void on_close(void* self, const XML_Char* name) {
    auto& s = *static_cast<Stream*>(self);
    s.reached_event_end();
    if (s.stopped()) return;
    --s.depth_;
    s.events_.close(name);
  }
  static void on_text(void* self, const XML_Char* text, int length) {
    auto& s = *static_cast<Stream*>(self);
    s.reached_event_end();
    if (s.stopped()) return;
    s.events_.text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void on_other(void* self, const XML_Char*, int) {
    static_cast<Stream*>(self)->reached_event_end();
  }
  static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Stream*>(self)->stop("문서 형식 선언(DOCTYPE)은 허용되지 않습니다");
  }

  XmlEvents& events_;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  bool utf16_ = false;
  Utf8Repair repair_;
  std::string pending_;  // text not yet handed to the parser
  std::uint64_t want_ = kFirstPiece;
  std::uint64_t handed_ = 0;     // bytes handed to the parser so far
  std::uint64_t parsed_to_ = 0;  // where the last event ended
  std::uint64_t scanned_ = 0;
  std::uint32_t depth_ = 0;
  std::string stopped_because_;
  std::string error_;
};

}  // namespace

std::optional<std::string_view> XmlAttributes::find(std::string_view name) const {
  std::optional<std::string_view> found;
  for_each([&](std::string_view n, std::string_view value) {
    if (!found && n == name) found = value;
  });
  return found;
}

XmlStatus stream_xml(const ZipPackage& zip, std::string_view name, std::uint64_t cap,
                     XmlEvents& events) {
  Stream stream(events);
  XmlStatus status;
  status.fault = zip.stream(name, cap, [&](std::string_view piece) { stream.feed(piece, false); });
  stream.feed({}, true);
  status.parse_error = stream.error();
  status.ill_formed_utf8 = stream.replaced_ill_formed_utf8();
  status.scanned = stream.scanned();
  return status;
}

std::string_view local_name(std::string_view qualified) {
  auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

namespace {

std::string_view prefix_of(std::string_view qualified) {
  auto colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

}  // namespace

void NamespaceScope::enter(const XmlAttributes& attributes) {
  element_starts_.push_back(declared_.size());
  attributes.for_each([&](std::string_view name, std::string_view value) {
    std::string prefix;
    if (name == "xmlns") {
      prefix = "";
    } else if (name.starts_with("xmlns:")) {
      prefix = std::string(name.substr(6));
    } else {
      return;
    }
    bindings_[prefix].emplace_back(value);
    declared_.push_back(std::move(prefix));
  });
}

void NamespaceScope::leave() {
  if (element_starts_.empty()) return;
  for (std::size_t i = element_starts_.back(); i < declared_.size(); ++i) {
    auto it = bindings_.find(declared_[i]);
    if (it == bindings_.end()) continue;
    it->second.pop_back();
    // So that prefixes declared once each, on many elements, leave nothing behind.
    if (it->second.empty()) bindings_.erase(it);
  }
  declared_.resize(element_starts_.back());
  element_starts_.pop_back();
}

std::string_view NamespaceScope::bound(std::string_view prefix) const {
  auto it = bindings_.find(std::string(prefix));
  if (it == bindings_.end() || it->second.empty()) return {};
  return it->second.back();
}

std::string_view NamespaceScope::element_ns(std::string_view qualified) const {
  return bound(prefix_of(qualified));
}

std::string_view NamespaceScope::attribute_ns(std::string_view qualified) const {
  std::string_view prefix = prefix_of(qualified);
  if (prefix.empty()) return {};
  return bound(prefix);
}

}  // namespace tolvo::workbook
