// Lines are found across arbitrary pieces, and a line over the limit stops the reader.
#include "net/line_reader.h"

#include <gtest/gtest.h>

#include "net/headers.h"

namespace zelvik::net {
namespace {

std::vector<std::string> ReadAll(const std::vector<std::string>& pieces, LineReader::Status* last = nullptr,
                                 std::size_t maxLine = kMaxLineBytes) {
  LineReader reader(maxLine);
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  LineReader::Status status = LineReader::Status::Continue;
  for (const auto& piece : pieces) {
    status = reader.Feed(piece, collect);
    if (status != LineReader::Status::Continue) break;
  }
  if (status == LineReader::Status::Continue) status = reader.Finish(collect);
  if (last != nullptr) *last = status;
  return lines;
}

TEST(LineReader, JoinsPiecesAndDropsCarriageReturns) {
  EXPECT_EQ(ReadAll({"da", "ta: 1\r", "\n\nda", "ta: 2\n", "tail"}),
            (std::vector<std::string>{"data: 1", "", "data: 2", "tail"}));
  EXPECT_EQ(ReadAll({"a\nb\r\nc\n"}), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ReadAll({"inner\rcr\n"}), (std::vector<std::string>{"inner\rcr"}));
}

TEST(LineReader, StopsOnRequest) {
  LineReader reader;
  int seen = 0;
  auto status = reader.Feed("a\nb\nc\n", [&](std::string_view) { return ++seen < 2; });
  EXPECT_EQ(status, LineReader::Status::Stopped);
  EXPECT_EQ(seen, 2);
}

TEST(LineReader, LineOverTheLimitIsAnError) {
  LineReader::Status status;
  std::string big(kMaxLineBytes + 10, 'x');
  // Fed in small pieces, so the limit has to hold for buffered text too.
  std::vector<std::string> pieces = {"ok\n"};
  for (std::size_t i = 0; i < big.size(); i += 1000) pieces.push_back(big.substr(i, 1000));
  pieces.push_back("\n");
  EXPECT_EQ(ReadAll(pieces, &status), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(status, LineReader::Status::TooLong);

  // A line that fits exactly (with its terminator) is still read.
  std::string fits(kMaxLineBytes - 1, 'y');
  auto lines = ReadAll({fits.substr(0, 100), fits.substr(100) + "\n"}, &status);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), fits.size());
  EXPECT_EQ(status, LineReader::Status::Continue);
}

// A reader that can go on without a long line gets it in pieces as they arrive (none of it
// kept whole), and the lines around it as usual, whatever the pieces the bytes came in.
TEST(LineReader, LongLinesGoToTheirHandlerInPieces) {
  const std::string input = "a\r\n" + std::string(25, 'L') + "\r\nb\n" + std::string(12, 'M') + "\r";
  for (std::size_t piece : {1u, 3u, 7u, 100u}) {
    SCOPED_TRACE(piece);
    LineReader reader(10);
    std::vector<std::string> lines;
    std::vector<std::string> longLines(1);
    int ends = 0;
    auto onLine = [&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    };
    auto onLong = [&](std::string_view bytes, bool end) {
      EXPECT_LE(bytes.size(), piece + 10);  // what was kept of the line and one piece at most
      longLines.back().append(bytes);
      if (end) {
        ++ends;
        longLines.emplace_back();
      }
      return true;
    };
    for (std::size_t at = 0; at < input.size(); at += piece) {
      ASSERT_EQ(reader.Feed(std::string_view(input).substr(at, piece), onLine, onLong), LineReader::Status::Continue);
    }
    ASSERT_EQ(reader.Finish(onLine, onLong), LineReader::Status::Continue);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(longLines, (std::vector<std::string>{std::string(25, 'L'), std::string(12, 'M'), ""}));
  }
}

TEST(Headers, SetReplacesWhateverTheCase) {
  Headers h;
  h.Set("Content-Type", "application/json");
  h.Set("User-Agent", "python-httpx/0.27.0");
  h.Add("user-agent", "duplicate");
  h.Set("user-agent", "mine/1.0");
  ASSERT_EQ(h.Entries().size(), 2u);
  EXPECT_EQ(h.Entries()[1], (Headers::Entry{"user-agent", "mine/1.0"}));
  EXPECT_EQ(h.Get("USER-AGENT"), "mine/1.0");
  h.Del("content-TYPE");
  EXPECT_FALSE(h.Has("Content-Type"));
}

TEST(Headers, RejectsNamesAndValuesThatCouldInjectHeaders) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"X-Key", "abc\r\nX-Evil: 1"},    {"X-Key", "abc\ndef"}, {"X Key", "v"}, {"", "v"}, {"X:Key", "v"},
      {"X-Key", std::string("a\0b", 3)}};
  for (const auto& [name, value] : bad) {
    Headers h;
    h.Set(name, value);
    Error err = ValidateHeaders(h);
    EXPECT_TRUE(err.Is(ErrorKind::InvalidInput)) << name << "=" << value;
  }
  Headers good;
  good.Set("X-Api-Key", "sk-123 with spaces");
  good.Set("anthropic-version", "");
  EXPECT_FALSE(ValidateHeaders(good));
}

}  // namespace
}  // namespace zelvik::net
