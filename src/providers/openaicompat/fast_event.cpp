/*
 * Decodes one stream event payload into a ChatResponse in a single forward pass over the text,
 * filling fields as it meets them instead of building a JSON tree. Reader keeps a cursor into the
 * payload. Root reads the top object and hands each member to a callback, which either reads a
 * known field or checks and discards the value through SkipValue. Every grammar step returns false
 * on anything it does not accept. One false anywhere unwinds to FastDecodeChatEvent, which drops
 * the partial result and returns nullopt so the caller can decode the ordinary way.
 */
#include "providers/openaicompat/fast_event.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>

#include "core/text.h"

namespace zelvik::providers::openaicompat {

namespace {

// Deepest nesting SkipValue walks into before giving up, which bounds recursion on unknown
// members. Callers start the count at 0 for top-level values, 1 inside a choice, 2 inside a delta,
// and 3 and 4 inside a tool call and its function.
constexpr int kMaxDepth = 64;

// Cursor-based reader over a borrowed view, so the payload must outlive it. Methods advance i_
// only as far as they consume. After a false return the position is not restored, so a Reader is
// not used again after a failure.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // A bare null yields the empty response, matching the ordinary decoder on null. Anything but
  // whitespace after the top value rejects the payload; for example, "{}x" fails at AtEnd.
  bool Root(ChatResponse& out) {
    SkipSpace();
    if (Literal("null")) return AtEnd();
    if (!ObjectMembers([&](std::string_view key) {
          if (key == "id") return StringOrNull(out.id);
          if (key == "object") return StringOrNull(out.object);
          if (key == "model") return StringOrNull(out.model);
          if (key == "choices") {
            out.choices.clear();
            // A fresh WireChoice is appended before each element is read, so a null element leaves
            // a default choice in its position, as the ordinary decoder does.
            return ArrayOrNull([&] {
              out.choices.emplace_back();
              return Choice(out.choices.back());
            });
          }
          // Unknown top-level members are still fully checked for syntax, so malformed JSON
          // anywhere in the payload falls back rather than being half accepted.
          return SkipValue(0);
        })) {
      return false;
    }
    return AtEnd();
  }

 private:
  bool Choice(WireChoice& choice) {
    // A null choice stays as the default-valued entry its caller already appended.
    if (Literal("null")) return true;
    return ObjectMembers([&](std::string_view key) {
      if (key == "index") return IntOrNull(choice.index);
      if (key == "finish_reason") return StringOrNull(choice.finishReason);
      if (key == "delta") {
        return ObjectOrNull([&](std::string_view k) {
          if (k == "content") return StringOrNull(choice.deltaContent);
          if (k == "tool_calls") return ToolCalls(choice.deltaToolCalls);
          return SkipValue(2);
        });
      }
      if (key == "message") {
        // Whole answers are not read here; a message member is left to the ordinary path.
        return false;
      }
      return SkipValue(1);
    });
  }

  bool ToolCalls(std::vector<WireToolCall>& calls) {
    calls.clear();
    return ArrayOrNull([&] {
      calls.emplace_back();
      WireToolCall& call = calls.back();
      // A null element still leaves a default call in the list, keeping later calls at their array
      // positions, the same as the ordinary decoder.
      if (Literal("null")) return true;
      return ObjectMembers([&](std::string_view key) {
        if (key == "index") return IntOrNull(call.index);
        if (key == "id") return StringOrNull(call.id);
        if (key == "type") return StringOrNull(call.type);
        if (key == "function") {
          return ObjectOrNull([&](std::string_view k) {
            if (k == "name") return StringOrNull(call.name);
            if (k == "arguments") return StringOrNull(call.arguments);
            return SkipValue(4);
          });
        }
        return SkipValue(3);
      });
    });
  }

  // --- grammar ---

  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool AtEnd() {
    SkipSpace();
    return i_ == s_.size();
  }
  bool Peek(char c) {
    SkipSpace();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++i_;
    return true;
  }
  // Matches the exact bytes without looking at what follows, so "nullx" passes here. The caller's
  // next step (a comma, a closing bracket or AtEnd) then rejects it.
  bool Literal(std::string_view word) {
    SkipSpace();
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Calls `member(key)` for each member; the callback reads the value.
  // A repeated key (where the last value would win over a merged one) or a very wide
  // object is left to the ordinary path.
  template <class F>
  bool ObjectMembers(F&& member) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    std::string key;
    // Hashes of the keys seen so far; only 16 fit, so a seventeenth member makes the object fall
    // back. Comparing hashes rather than strings means two distinct keys that collide also fall
    // back, which costs only speed.
    std::array<std::size_t, 16> seen{};
    std::size_t count = 0;
    while (true) {
      if (!String(key) || !Take(':')) return false;
      std::size_t hash = std::hash<std::string_view>{}(key);
      if (count == seen.size() || std::find(seen.begin(), seen.begin() + count, hash) != seen.begin() + count) {
        return false;
      }
      seen[count++] = hash;
      // The callback must consume the whole value, leaving the cursor before the comma or closing
      // brace that the loop expects next.
      if (!member(std::string_view(key))) return false;
      if (Take(',')) continue;
      return Take('}');
    }
  }
  template <class F>
  bool ObjectOrNull(F&& member) {
    if (Literal("null")) return true;
    return ObjectMembers(member);
  }
  template <class F>
  bool ArrayOrNull(F&& element) {
    if (Literal("null")) return true;
    if (!Take('[')) return false;
    if (Take(']')) return true;
    while (true) {
      if (!element()) return false;
      if (Take(',')) continue;
      return Take(']');
    }
  }

  bool StringOrNull(std::string& out) {
    if (Literal("null")) return true;
    return String(out);
  }

  bool IntOrNull(long long& out) {
    if (Literal("null")) return true;
    SkipSpace();
    std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
    // JSON forbids leading zeros, so "01" is refused while "0" and "-0" pass.
    if (s_[i_] == '0' && i_ + 1 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9') return false;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    // A fraction or exponent makes it a float, which is a type error on the ordinary path.
    if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return false;
    // from_chars reports out of range for a value beyond long long, for example
    // 9223372036854775808, and the event then falls back.
    auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + i_, out);
    return ec == std::errc() && end == s_.data() + i_;
  }

  bool String(std::string& out) {
    // Cleared first; on failure the partial text is left behind, and the caller discards it along
    // with the rest of the result.
    out.clear();
    if (!Take('"')) return false;
    while (i_ < s_.size()) {
      // Copy the plain run in one go.
      std::size_t run = i_;
      while (run < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[run]);
        // The run stops at the closing quote, a backslash escape, a raw control byte (forbidden
        // inside JSON strings) or a non-ASCII byte that needs UTF-8 checking.
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.data() + i_, run - i_);
      i_ = run;
      // Reaching the end of the payload before a closing quote means the string is unterminated.
      if (i_ >= s_.size()) return false;
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!Utf8Sequence(out)) return false;
        continue;
      }
      if (!Escape(out)) return false;
    }
    return false;
  }

  // One valid multi-byte UTF-8 character; anything else is left to the ordinary path,
  // which repairs it.
  bool Utf8Sequence(std::string& out) {
    int codePoint = 0;
    int length = text::DecodeRune(s_, i_, codePoint);
    if (codePoint < 0) return false;
    out.append(s_.data() + i_, static_cast<std::size_t>(length));
    i_ += static_cast<std::size_t>(length);
    return true;
  }

  // Reads exactly four hex digits, most significant first; for example, "00e9" gives 0xE9. The
  // length check up front ensures all four bytes exist before any is read.
  bool Hex4(unsigned& value) {
    if (i_ + 4 > s_.size()) return false;
    value = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s_[i_++];
      value <<= 4;
      if (h >= '0' && h <= '9') {
        value |= static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        value |= static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        value |= static_cast<unsigned>(h - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Entered with the cursor on the backslash, which is the only place String calls it.
  bool Escape(std::string& out) {
    ++i_;  // the backslash
    if (i_ >= s_.size()) return false;
    char e = s_[i_++];
    switch (e) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    unsigned unit = 0;
    if (!Hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone low surrogate
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
      i_ += 2;
      if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    text::AppendRune(out, static_cast<int>(unit));
    return true;
  }

  bool Number() {
    SkipSpace();
    const std::size_t start = i_;
    if (!NumberSyntax()) return false;
    // The parser refuses a number too large for a double ("1e400"); giving up on any
    // number out of range (tiny ones too, which the parser reads as 0) keeps the two
    // paths agreeing.
    double value = 0;
    auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + i_, value);
    return ec == std::errc() && end == s_.data() + i_;
  }

  // Checks the JSON number grammar: an optional minus; a lone 0 or digits not starting with 0; an
  // optional fraction with at least one digit; an optional exponent with an optional sign and at
  // least one digit. "1." and "-" fail. "01" stops after the 0, leaving "1" for the next step to
  // reject.
  bool NumberSyntax() {
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    auto digits = [&] {
      std::size_t start = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ - start;
    };
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '0') {
      ++i_;
    } else if (digits() == 0) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (digits() == 0) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (digits() == 0) return false;
    }
    return true;
  }

  // Reads and checks a value nobody needs.
  bool SkipValue(int depth) {
    // Too deep a value gives up instead of recursing further.
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (i_ >= s_.size()) return false;
    // The first byte picks the kind of value. Any other byte is tried as a number and fails there
    // if it is not one.
    switch (s_[i_]) {
      case '{':
        return ObjectMembers([&](std::string_view) { return SkipValue(depth + 1); });
      case '[':
        return ArrayOrNull([&] { return SkipValue(depth + 1); });
      case '"':
        return String(scratch_);
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number();
    }
  }

  // The whole payload; i_ indexes into it and only moves forward.
  std::string_view s_;
  std::size_t i_ = 0;
  // Reused for every skipped string, so discarded text does not need a fresh buffer each time.
  std::string scratch_;
};

}  // namespace

// Each call builds its own Reader and response. Any failure returns nullopt, and the partly filled
// response is dropped.
std::optional<ChatResponse> FastDecodeChatEvent(std::string_view payload) {
  ChatResponse out;
  Reader reader(payload);
  if (!reader.Root(out)) return std::nullopt;
  return out;
}

}  // namespace zelvik::providers::openaicompat
