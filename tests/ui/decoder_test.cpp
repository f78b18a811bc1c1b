// Terminal bytes to key, paste and mouse messages.
#include "ui/input/decoder.h"

#include <gtest/gtest.h>

#include "ui/runtime/events.h"

namespace zelvik::ui {
namespace {

// Reduces each message to a comparable string: the key name, "mouse" with the numeric action
// value, or "?" for any other message.
std::vector<std::string> Names(const std::vector<Msg>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) {
    if (auto* k = m.As<KeyMsg>())
      out.push_back(k->name);
    else if (auto* mouse = m.As<MouseMsg>())
      out.push_back("mouse" + std::to_string(static_cast<int>(mouse->action)));
    else
      out.push_back("?");
  }
  return out;
}

// Flushing after the feed turns a trailing lone ESC or an unfinished sequence into keys, as a read
// timeout would.
std::vector<std::string> Decode(std::string_view bytes) {
  InputDecoder d;
  auto out = d.Feed(bytes);
  auto rest = d.Flush();
  out.insert(out.end(), rest.begin(), rest.end());
  return Names(out);
}

// CR is enter while LF reads as ctrl+j, and DEL is backspace while BS is ctrl+h. Arrows decode in
// both the CSI and the SS3 form. In "1;5A" the modifier 5 gives ctrl, 2 gives shift and 3 gives
// alt. ESC before a letter, CR or DEL gives an alt+ key.
TEST(Decoder, KeyNames) {
  struct Case {
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"\r", {"enter"}},
      {"\n", {"ctrl+j"}},
      {"\t", {"tab"}},
      {"\x7f", {"backspace"}},
      {"\x08", {"ctrl+h"}},
      {"\x03\x1a\x13\x16", {"ctrl+c", "ctrl+z", "ctrl+s", "ctrl+v"}},
      {"\x01\x05\x0e\x10\x17", {"ctrl+a", "ctrl+e", "ctrl+n", "ctrl+p", "ctrl+w"}},
      {"jk G", {"j", "k", " ", "G"}},
      {"Жу😀", {"Ж", "у", "😀"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"\x1bOA\x1bOH\x1bOP", {"up", "home", "f1"}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {"home", "end", "home", "end"}},
      {"\x1b[5~\x1b[6~\x1b[3~\x1b[2~", {"pgup", "pgdown", "delete", "insert"}},
      {"\x1b[Z", {"shift+tab"}},
      {"\x1b[15~\x1b[24~", {"f5", "f12"}},
      {"\x1b[1;5A\x1b[1;2D\x1b[1;3B\x1b[3;5~", {"ctrl+up", "shift+left", "alt+down", "ctrl+delete"}},
      {"\x1b"
       "b\x1b\r\x1b\x7f\x1bж",
       {"alt+b", "alt+enter", "alt+backspace", "alt+ж"}},
      {"\x1b", {"esc"}},
      {"\x1b\x1b", {"esc", "esc"}},
      {"\x1b[?1;2c\x1b[99x", {}},        // replies and unknown sequences are not typed
      {"\xc3(\x80ok", {"(", "o", "k"}},  // broken UTF-8 is dropped, the rest read
      {"\x1b[<64;10;5M\x1b[<65;1;1M", {"mouse3", "mouse4"}},
  };
  // PrintToString shows the fed bytes escaped when a case fails.
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.names) << testing::PrintToString(c.bytes);
}

// Feed holds an incomplete escape or UTF-8 sequence across calls and emits nothing for it until
// its final byte arrives. Pending tells the caller that a timeout flush may be due.
TEST(Decoder, SequencesSplitAcrossReadsWaitForTheirEnd) {
  InputDecoder d;
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_TRUE(d.Feed("[1;").empty());
  EXPECT_EQ(Names(d.Feed("5Cx")), (std::vector<std::string>{"ctrl+right", "x"}));
  EXPECT_FALSE(d.Pending());
  // Half a Cyrillic letter (Я), then the other half.
  EXPECT_TRUE(d.Feed("\xd0").empty());
  // 0xD0 then 0xAF complete one two-byte letter, emitted as a single Runes key.
  auto done = d.Feed("\xaf");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].As<KeyMsg>()->text, "Я");
  EXPECT_EQ(done[0].As<KeyMsg>()->kind, KeyKind::Runes);
}

// Flush turns a lone ESC into esc, and an ESC [ with no final byte into alt+[. Either way the
// buffer is empty afterwards.
TEST(Decoder, LoneEscapeAfterTimeoutAndAltBracket) {
  InputDecoder d;
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_EQ(Names(d.Flush()), (std::vector<std::string>{"esc"}));
  EXPECT_FALSE(d.Pending());
  EXPECT_TRUE(d.Feed("\x1b[").empty());
  EXPECT_EQ(Names(d.Flush()), (std::vector<std::string>{"alt+["}));
  // After the flush, later bytes start afresh.
  EXPECT_EQ(Names(d.Feed("q")), (std::vector<std::string>{"q"}));
}

// Bytes before the paste start are emitted at once. The paste itself is held until its end marker,
// even when the marker is split across feeds ("\x1b[20" then "1~"). Mid-paste, Pending stays false
// and Flush returns nothing. CR LF and a lone CR both become LF in the pasted text.
TEST(Decoder, BracketedPasteIsOneMessage) {
  InputDecoder d;
  EXPECT_TRUE(d.Feed("a\x1b[200~first line\r\nвторая ").size() == 1);  // "a" before the paste
  EXPECT_FALSE(d.Pending());                                           // inside a paste nothing times out
  EXPECT_TRUE(d.Flush().empty());
  EXPECT_TRUE(d.Feed("строка\rthird\x1b[20").empty());
  auto out = d.Feed("1~b");
  ASSERT_EQ(out.size(), 2u);
  auto* paste = out[0].As<KeyMsg>();
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(paste->paste);
  EXPECT_EQ(paste->kind, KeyKind::Runes);
  EXPECT_EQ(paste->text, "first line\nвторая строка\nthird");
  EXPECT_EQ(out[1].As<KeyMsg>()->name, "b");
}

// SGR mouse reports count columns and rows from 1, while the message holds them from 0, so 12;7
// becomes x 11, y 6. A final M is a press and m a release; 69 is a wheel code with the shift bit
// (4) set.
TEST(Decoder, MouseReportsCarryPosition) {
  InputDecoder d;
  auto out = d.Feed("\x1b[<0;12;7M\x1b[<0;12;7m\x1b[<69;3;4M");
  ASSERT_EQ(out.size(), 3u);
  auto* press = out[0].As<MouseMsg>();
  EXPECT_EQ(press->action, MouseAction::Press);
  EXPECT_EQ(press->button, MouseButton::Left);
  EXPECT_EQ(press->x, 11);
  EXPECT_EQ(press->y, 6);
  EXPECT_EQ(out[1].As<MouseMsg>()->action, MouseAction::Release);
  auto* wheel = out[2].As<MouseMsg>();
  EXPECT_EQ(wheel->action, MouseAction::WheelDown);
  EXPECT_TRUE(wheel->shift);
}

// Numbers too large for an int are clamped, not wrapped, so the coordinates stay large and
// positive. An arrow with a huge modifier still decodes as some "up" key. Negative and non-digit
// fields only have to pass without a crash.
TEST(Decoder, HugeNumbersInSequencesSaturateInsteadOfOverflowing) {
  // Under the sanitizer build an overflow here is an error of its own.
  InputDecoder d;
  auto out = d.Feed(
      "\x1b[<0;99999999999999999999;4294967297M\x1b[<4294967360;1;1M\x1b[1;99999999999999A"
      "\x1b[99999999999999~\x1b[<-5;-7;x8M");
  ASSERT_GE(out.size(), 3u);
  auto* press = out[0].As<MouseMsg>();
  ASSERT_NE(press, nullptr);
  EXPECT_GT(press->x, 1000000);
  EXPECT_GT(press->y, 1000000);
  ASSERT_NE(out[1].As<MouseMsg>(), nullptr);
  auto* up = out[2].As<KeyMsg>();
  ASSERT_NE(up, nullptr);
  EXPECT_TRUE(up->name.ends_with("up")) << up->name;
  // Anything after is decoded or dropped, never a crash; the decoder still works.
  auto next = d.Feed("a");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].As<KeyMsg>()->name, "a");
}

}  // namespace
}  // namespace zelvik::ui
