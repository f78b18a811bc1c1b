#include "providers/youcom/results.h"

#include <utility>

#include "core/json.h"
#include "core/text.h"

namespace zelvik::providers::youcom {

namespace {

constexpr std::size_t kResultsShown = 5;
constexpr std::size_t kSnippetsShown = 2;

constexpr const char* kExpectedShape =
    R"(expected {"results": {"web": [...], "news": [...]}} or the older {"hits": [...]})";

Error typeError(std::string_view where, std::string_view expected) {
  return Error::New(std::string(where) + ": expected " + std::string(expected), ErrorKind::InvalidInput);
}

// A string member, absent and null read as empty.
Result<std::string> stringMember(const Json& object, std::string_view key, std::string_view where) {
  const Json& value = json::Get(object, key);
  if (value.is_null()) return std::string();
  if (!value.is_string()) return typeError(std::string(where) + "." + std::string(key), "a string");
  return value.get<std::string>();
}

// The objects of list member `key`; absent and null read as an empty list.
Result<std::vector<const Json*>> objectList(const Json& object, std::string_view key, std::string_view where) {
  const Json& value = json::Get(object, key);
  std::vector<const Json*> out;
  if (value.is_null()) return out;
  if (!value.is_array()) return typeError(where, "a list");
  for (const auto& item : value) {
    if (item.is_null()) continue;
    if (!item.is_object()) return typeError(where, "a list of objects");
    out.push_back(&item);
  }
  return out;
}

// Reads string members into fields, by name.
Error readStrings(const Json& item, std::string_view where,
                  std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
  for (auto [key, field] : fields) {
    if (!field->empty()) continue;  // an earlier name already gave it
    auto value = stringMember(item, key, where);
    if (!value.ok()) return value.err;
    *field = std::move(value.value);
  }
  return {};
}

// The members web and news results share; the age is today's "page_age" or the older "age".
template <class Item>
Error readCommon(const Json& item, std::string_view where, Item& out) {
  return readStrings(item, where,
                     {{"url", &out.URL},
                      {"title", &out.Title},
                      {"description", &out.Description},
                      {"page_age", &out.Age},
                      {"age", &out.Age}});
}

Result<std::vector<Hit>> readHits(const Json& parent, std::string_view key, std::string_view where) {
  auto items = objectList(parent, key, where);
  if (!items.ok()) return items.err;
  std::vector<Hit> hits;
  for (const Json* item : items.value) {
    Hit hit;
    if (auto err = readCommon(*item, where, hit)) return err;
    const Json& snippets = json::Get(*item, "snippets");
    if (!snippets.is_null()) {
      if (!snippets.is_array()) return typeError(std::string(where) + ".snippets", "a list");
      for (const auto& snippet : snippets) {
        if (!snippet.is_string()) return typeError(std::string(where) + ".snippets", "a list of strings");
        hit.Snippets.push_back(snippet.get<std::string>());
      }
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

Result<std::vector<NewsItem>> readNews(const Json& parent, std::string_view where) {
  auto items = objectList(parent, "news", where);
  if (!items.ok()) return items.err;
  std::vector<NewsItem> news;
  for (const Json* item : items.value) {
    NewsItem entry;
    if (auto err = readCommon(*item, where, entry)) return err;
    news.push_back(std::move(entry));
  }
  return news;
}

// A result's address as a Markdown autolink when it is a plain web address; anything else
// is shown as inert text.
std::string linkLine(const std::string& url) {
  bool plain = url.starts_with("https://") || url.starts_with("http://");
  for (unsigned char c : url) {
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == '\\') plain = false;
  }
  // Markdown reads "&name;" in a link as a character: such an address would not stay itself.
  if (url.find('&') != std::string::npos && url.find(';') != std::string::npos) plain = false;
  if (plain) return "<" + url + ">";
  return escapeMarkdownText(url);
}

// Characters with a meaning somewhere in Markdown (CommonMark, tables, strikethrough, and
// "@" of automatic mail links): escaped wherever they stand.
bool markdownSignificant(char c) {
  return c != '\0' && std::string_view("\\`*_[]()<>!#|~&@{}").find(c) != std::string_view::npos;
}

// Characters that start a block only at the beginning of a line: list items, thematic
// breaks, setext underlines, quotes and ordered-list numbers.
bool blockStart(char c) { return c == '-' || c == '+' || c == '='; }

}  // namespace

std::string escapeMarkdownText(std::string_view in) {
  // Line breaks, tabs and other controls (also the Unicode line and paragraph separators
  // and NEL) become single spaces; runs of spaces fold to one, so no indentation remains.
  std::string flat;
  flat.reserve(in.size());
  auto space = [&flat] {
    if (!flat.empty() && flat.back() != ' ') flat += ' ';
  };
  const std::string valid = text::ToValidUTF8(in);
  for (std::size_t pos = 0; pos < valid.size();) {
    int codePoint = 0;
    int length = text::DecodeRune(valid, pos, codePoint);
    if (length < 1) length = 1;
    if (codePoint < 0x20 || codePoint == 0x7f || (codePoint >= 0x80 && codePoint < 0xa0) || codePoint == 0x2028 ||
        codePoint == 0x2029 || codePoint == ' ') {
      space();
    } else {
      flat.append(valid, pos, static_cast<std::size_t>(length));
    }
    pos += static_cast<std::size_t>(length);
  }
  std::string_view trimmedText = text::TrimSpace(flat);

  std::string out;
  out.reserve(trimmedText.size() + trimmedText.size() / 4);
  bool leadingDigits = true;
  for (std::size_t i = 0; i < trimmedText.size(); ++i) {
    char c = trimmedText[i];
    bool escape = markdownSignificant(c);
    if (i == 0 && blockStart(c)) escape = true;
    // "1. " and "1) " begin ordered lists.
    if (leadingDigits && i > 0 && (c == '.' || c == ')')) escape = true;
    if (c < '0' || c > '9') leadingDigits = false;
    // "://" and "www." begin automatic links.
    if (c == ':' && trimmedText.substr(i + 1, 2) == "//") escape = true;
    if (c == '.' && i >= 3 && text::ToLower(trimmedText.substr(i - 3, 3)) == "www") escape = true;
    if (escape) out += '\\';
    out += c;
  }
  return out;
}

Result<searchResponse> parseSearchResponse(std::string_view body) {
  auto decoded = json::Parse(body);
  if (!decoded.ok()) return decoded.err;
  const Json& root = decoded.value;
  if (!root.is_object()) return Error::New(std::string("answer: ") + kExpectedShape, ErrorKind::InvalidInput);

  searchResponse out;
  const Json& results = json::Get(root, "results");
  if (!results.is_null()) {
    if (!results.is_object()) return typeError("results", R"(an object with "web" and "news" lists)");
    auto web = readHits(results, "web", "results.web");
    if (!web.ok()) return web.err;
    auto news = readNews(results, "results.news");
    if (!news.ok()) return news.err;
    out.Hits = std::move(web.value);
    out.News = std::move(news.value);
    return out;
  }
  if (root.contains("hits")) {
    out.Legacy = true;
    auto hits = readHits(root, "hits", "hits");
    if (!hits.ok()) return hits.err;
    auto news = readNews(root, "news");
    if (!news.ok()) return news.err;
    out.Hits = std::move(hits.value);
    out.News = std::move(news.value);
    return out;
  }
  return Error::New(std::string("answer: ") + kExpectedShape, ErrorKind::InvalidInput);
}

namespace {

void appendHits(std::string& out, const std::vector<Hit>& hits) {
  for (std::size_t i = 0; i < hits.size() && i < kResultsShown; ++i) {
    const auto& hit = hits[i];
    out += "### " + escapeMarkdownText(hit.Title) + "\n" + linkLine(hit.URL) + "\n";
    if (auto description = escapeMarkdownText(hit.Description); !description.empty()) out += description + "\n";
    for (std::size_t s = 0; s < hit.Snippets.size() && s < kSnippetsShown; ++s) {
      out += "> " + escapeMarkdownText(hit.Snippets[s]) + "\n";
    }
    out += "\n";
  }
}

void appendNews(std::string& out, const std::vector<NewsItem>& news) {
  for (std::size_t i = 0; i < news.size() && i < kResultsShown; ++i) {
    const auto& item = news[i];
    auto age = escapeMarkdownText(item.Age);
    out += "### " + escapeMarkdownText(item.Title) + (age.empty() ? "" : " \\(" + age + "\\)") + "\n" +
           linkLine(item.URL) + "\n";
    if (auto description = escapeMarkdownText(item.Description); !description.empty()) out += description + "\n";
    out += "\n";
  }
}

}  // namespace

std::string formatResults(const std::string& query, const std::string& mode, const searchResponse& results) {
  std::string label;
  if (mode == "web") label = "Web";
  if (mode == "news") label = "News";
  std::string out = "## " + label + " Search: «" + escapeMarkdownText(query) + "»\n\n";
  if (results.Hits.empty() && results.News.empty()) return out + "_Результаты не найдены._";
  const bool newsFirst = mode == "news" && !results.Legacy;
  if (results.Hits.empty() || (newsFirst && !results.News.empty())) {
    appendNews(out, results.News);
  } else {
    appendHits(out, results.Hits);
  }
  return out;
}

}  // namespace zelvik::providers::youcom
