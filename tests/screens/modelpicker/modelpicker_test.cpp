// The model picker driven through the headless driver: paging, the filter, loading and
// error states with their start/retry offers, and the access check before a choice.
#include "screens/modelpicker/modelpicker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "providers/omniroute/omniroute.h"
#include "screens/msgs.h"
#include "support/emitted.h"
#include "support/loopback_server.h"
#include "ui/style/layout.h"

namespace zelvik::screens::modelpicker {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::CountEmitted;
using zelvik::testing::LastEmitted;

// Builds n models with IDs "id-1" to "id-n" and names "Model 1" to "Model n". Each has zero
// context and an empty description, so tests can predict paging from the count alone. numbered(0)
// yields an empty list.
std::vector<providers::Model> numbered(int n) {
  std::vector<providers::Model> out;
  for (int i = 1; i <= n; ++i) out.push_back({"id-" + std::to_string(i), "Model " + std::to_string(i), 0, ""});
  return out;
}

// Builds a 120x60 picker for the given provider ID, starts the headless driver and delivers the
// list at once, so a test begins past the loading state. model is declared before h, so h is
// always built with an already constructed model.
struct Picker {
  explicit Picker(std::vector<providers::Model> models, std::string id = "groq")
      : model(std::move(id), "Groq Cloud", 120, 60) {
    h.Start();
    // The empty second field is the error slot, so this is a successful load.
    h.Send(ModelsLoadedMsg{std::move(models), {}});
  }
  Model model;
  ui::Headless h{model};
};

// 23 models at ten rows per page give pages of 10, 10 and 3 rows. Down on a page's last row
// crosses to the next page's first row, and up crosses back. Neither the last row of the last page
// nor the first row of the first page wraps around.
TEST(ModelPicker, PagesMoveAcrossTheirEdges) {
  Picker p(numbered(23));
  EXPECT_EQ(p.model.PageCount(), 3);
  // "right" and "l" move forward a page, "left" and "h" move back, and "j" and "down" move the
  // cursor one row.
  p.h.Key("right");
  for (int i = 0; i < 9; ++i) p.h.Key("j");
  EXPECT_EQ(p.model.Page(), 1);
  EXPECT_EQ(p.model.Cursor(), 9);
  p.h.Key("down");  // tenth row of page 2 → first row of page 3
  EXPECT_EQ(p.model.Page(), 2);
  EXPECT_EQ(p.model.Cursor(), 0);
  p.h.Key("up");  // and back to the tenth row of page 2
  EXPECT_EQ(p.model.Page(), 1);
  EXPECT_EQ(p.model.Cursor(), 9);
  p.h.Key("l");
  p.h.Key("down");
  p.h.Key("down");
  p.h.Key("down");  // the third page has three rows: no wrap
  EXPECT_EQ(p.model.Page(), 2);
  EXPECT_EQ(p.model.Cursor(), 2);
  // Right on the last page (index 2) leaves the page unchanged.
  p.h.Key("right");
  EXPECT_EQ(p.model.Page(), 2);
  // h goes from index 2 to 1, the first left goes to 0, and the second left stays on the first
  // page.
  p.h.Key("h");
  p.h.Key("left");
  p.h.Key("left");
  EXPECT_EQ(p.model.Page(), 0);
  // Up on row 0 of the first page stays put instead of wrapping to the end.
  p.h.Key("up");
  EXPECT_EQ(p.model.Cursor(), 0);
  // The pager marks the current page in brackets and ends with the 1-based page and the page
  // count.
  EXPECT_THAT(p.h.Plain(), HasSubstr("[1] | 2 | 3  (1/3)"));
  // Enter emits the provider ID given to the fixture together with the chosen row's ID and name.
  p.h.Key("enter");
  auto chosen = LastEmitted<ModelSelectedMsg>(p.h);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->ProviderID, "groq");
  EXPECT_EQ(chosen->ModelID, "id-1");
  EXPECT_EQ(chosen->ModelName, "Model 1");
}

TEST(ModelPicker, DustPagesByFive) {
  // Provider "dust" uses five rows per page, so 6 models give 2 pages.
  Picker p(numbered(6), "dust");
  EXPECT_EQ(p.model.PageSize(), 5);
  EXPECT_EQ(p.model.PageCount(), 2);
  // An empty list still reports one page, and the list area shows the no-matches placeholder.
  Picker q(numbered(0));
  EXPECT_EQ(q.model.PageCount(), 1);
  EXPECT_THAT(q.h.Plain(), HasSubstr("(нет совпадений)"));
}

// With 12 pages, the pager shows a run of page numbers, an ellipsis and the last page. At page 1
// the run is 1 to 5. At page 12 the run 8 to 12 already reaches the end, so no ellipsis appears.
// At page 7 the run is 5 to 9, two pages either side of the current one.
TEST(ModelPicker, PagerWindowWithManyPages) {
  // 120 models at ten per page give 12 pages.
  Picker p(numbered(120));  // 12 pages
  auto first = p.h.Plain();
  EXPECT_THAT(first, HasSubstr("[1] | 2 | 3 | 4 | 5 | ... | 12  (1/12)"));
  for (int i = 0; i < 11; ++i) p.h.Key("right");
  auto last = p.h.Plain();
  EXPECT_THAT(last, HasSubstr("8 | 9 | 10 | 11 | [12]  (12/12)"));
  EXPECT_THAT(last, Not(HasSubstr("...")));
  for (int i = 0; i < 5; ++i) p.h.Key("left");  // page 7
  EXPECT_THAT(p.h.Plain(), HasSubstr("5 | 6 | [7] | 8 | 9 | ... | 12  (7/12)"));
}

// The filter matches the query against ID, name and description, ignoring case: "MIST" finds only
// the "Mistral MoE" description. A row shows the context size in thousands, rounded down, and only
// when it is nonzero (128000 gives "128k", 1500 gives "1k"). The description is indented beneath
// the row.
TEST(ModelPicker, FilterMatchesIdNameOrDescription) {
  std::vector<providers::Model> models = {
      {"llama-3.3-70b", "Llama 3.3", 128000, "Meta's model"},
      {"qwen-coder", "Qwen Coder", 1500, ""},
      {"mixtral", "Mixtral", 0, "Mistral MoE"},
  };
  Picker p(models);
  auto plain = p.h.Plain();
  EXPECT_THAT(plain, HasSubstr("▶ Llama 3.3  128k ctx"));
  EXPECT_THAT(plain, HasSubstr("    Meta's model"));
  EXPECT_THAT(plain, HasSubstr("Qwen Coder  1k ctx"));
  EXPECT_THAT(plain, Not(HasSubstr("Mixtral  0k")));  // 0 shows no context size
  EXPECT_THAT(plain, HasSubstr("/ поиск…"));

  // "/" enters search mode, where typed keys edit the query instead of moving the cursor.
  p.h.Key("/");
  EXPECT_TRUE(p.model.Searching());
  EXPECT_THAT(p.h.Plain(), HasSubstr("Esc exit search  Enter select first"));
  p.h.Type("MIST");
  ASSERT_EQ(p.model.Filtered().size(), 1u);
  EXPECT_EQ(p.model.Filtered()[0].ID, "mixtral");
  EXPECT_THAT(p.h.Plain(), HasSubstr("/ MIST█"));
  // Four backspaces empty "MIST", so all three models match again before "e" is typed.
  p.h.Key("backspace");
  p.h.Key("backspace");
  p.h.Key("backspace");
  p.h.Key("backspace");
  p.h.Type("e");  // in "Meta's model", "Qwen Coder" and "Mistral MoE"
  EXPECT_EQ(p.model.Filtered().size(), 3u);
  // "eta" now appears only in "Meta's model".
  p.h.Type("ta");
  ASSERT_EQ(p.model.Filtered().size(), 1u);
  p.h.Key("esc");  // leaves search, keeps the filter
  EXPECT_FALSE(p.model.Searching());
  EXPECT_EQ(p.model.Query(), "eta");
  EXPECT_THAT(p.h.Plain(), HasSubstr("Esc clear filter  Esc back"));
  p.h.Key("esc");  // clears the filter
  EXPECT_EQ(p.model.Query(), "");
  EXPECT_EQ(p.model.Filtered().size(), 3u);
  // Nothing has navigated yet, because the first Esc left search and the second cleared the
  // filter.
  EXPECT_FALSE(LastEmitted<NavMsg>(p.h));
  // With no search and no filter left, Esc goes back to the service picker.
  p.h.Key("esc");
  EXPECT_EQ(LastEmitted<NavMsg>(p.h)->Screen, ScreenServicePicker);

  // A query matching nothing: Enter does nothing.
  p.h.Key("/");
  p.h.Type("zzz");
  EXPECT_THAT(p.h.Plain(), HasSubstr("(нет совпадений)"));
  // Enter with no match leaves search mode but selects nothing.
  p.h.Key("enter");
  EXPECT_FALSE(p.model.Searching());
  EXPECT_FALSE(LastEmitted<ModelSelectedMsg>(p.h));
  // Enter in search mode chooses the first row of the page.
  p.h.Key("esc");
  p.h.Key("down");
  p.h.Key("/");
  p.h.Type("co");
  p.h.Key("enter");
  EXPECT_EQ(LastEmitted<ModelSelectedMsg>(p.h)->ModelID, "qwen-coder");
}

// The picker is never started and gets no ModelsLoadedMsg, so it stays in its loading state. Esc,
// r and / are all ignored: nothing navigates, search stays off and loading stays on.
TEST(ModelPicker, KeysAreDroppedWhileLoading) {
  Model model("groq", "Groq Cloud", 100, 30);
  ui::Headless h(model);
  EXPECT_THAT(h.Plain(), HasSubstr("Выберите модель — Groq Cloud"));
  EXPECT_THAT(h.Plain(), HasSubstr("⧾ Загрузка моделей…"));
  h.Key("esc");
  h.Key("r");
  h.Key("/");
  EXPECT_FALSE(LastEmitted<NavMsg>(h));
  EXPECT_FALSE(model.Searching());
  EXPECT_TRUE(model.Loading());
}

// A listing failure as the real provider reports it: from a closed loopback port, from a
// server that never answers within the listing's deadline, and from one that refuses the key.
Error listingError(const std::string& url, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // The provider gets an empty key and the call runs under the given deadline. The context is
  // cancelled after ListModels returns, and only the error side of the result is kept.
  auto provider = providers::omniroute::New(url, "");
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), limit);
  auto listed = provider->ListModels(ctx);
  cancel();
  return listed.error();
}

// Starts a loopback server only to learn a free port. The server is destroyed on return, so
// nothing listens on that port afterwards.
int closedPort() {
  zelvik::testing::LoopbackServer gone;
  return gone.Port();
}

// The picker decides from the error's kind, not its text, whether to offer starting the service. A
// closed port and a timeout offer [S]; a 401 does not. After S, a launch error removes the start
// offer. R retries once, r is ignored while loading, and after a successful load r does nothing.
TEST(ModelPicker, NothingAnsweringOffersStartAndRetry) {
  zelvik::testing::LoopbackServer stalled;
  stalled.Get("/v1/models",
              [&](const httplib::Request&, httplib::Response&) { stalled.WaitForStop(std::chrono::seconds(30)); });
  zelvik::testing::LoopbackServer refusing;
  refusing.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"error":{"message":"connection refused: invalid api key"}})", "application/json");
  });
  struct Case {
    std::string name;
    Error err;
    bool offersStart;
  } cases[] = {
      {"closed port", listingError("http://127.0.0.1:" + std::to_string(closedPort())), true},
      {"no answer in time", listingError(stalled.URL(), std::chrono::milliseconds(300)), true},
      // The service's words read like a refused connection; the kind says otherwise.
      {"key refused", listingError(refusing.URL()), false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.err) << c.name;
    Model model("omniroute", "OmniRoute", 120, 40);
    ui::Headless h(model);
    // The error is delivered straight into a fresh, unstarted picker.
    h.Send(ModelsLoadedMsg{{}, c.err});
    EXPECT_EQ(model.ConnRefused(), c.offersStart) << c.name << ": " << c.err.Message();
    auto plain = h.Plain();
    if (c.offersStart) {
      EXPECT_THAT(plain, HasSubstr("✗ Не удалось подключиться к OmniRoute"));
      EXPECT_THAT(plain, HasSubstr("[S] Запустить OmniRoute"));
      EXPECT_THAT(plain, HasSubstr("[R] Повторить"));
    } else {
      EXPECT_THAT(plain, HasSubstr("✗ 401"));
      EXPECT_THAT(plain, Not(HasSubstr("[S]")));
    }
    // "s" is pressed in every case, but only cases that offer a start emit StartServerMsg.
    h.Key("s");
    auto start = LastEmitted<StartServerMsg>(h);
    EXPECT_EQ(start.has_value(), c.offersStart) << c.name;
    if (start) {
      EXPECT_EQ(start->ProviderID, "omniroute");
      EXPECT_TRUE(model.Loading());
      // A failed launch turns the screen into a plain error that no longer counts as a refused
      // connection.
      h.Send(ServerLaunchErrMsg{"omniroute не установлен или недоступен: not found"});
      EXPECT_FALSE(model.ConnRefused());
      EXPECT_THAT(h.Plain(), HasSubstr("✗ omniroute не установлен или недоступен: not found"));
    }
    // Uppercase R retries just like lowercase r. Each case has its own driver, so the count below
    // is per case.
    h.Key("R");
    EXPECT_EQ(zelvik::testing::CountEmitted<RetryModelsMsg>(h), 1) << c.name;
    EXPECT_TRUE(model.Loading());
    h.Key("r");  // loading again: dropped
    EXPECT_EQ(CountEmitted<RetryModelsMsg>(h), 1);
    // A successful reload clears the error, which is why the later r has nothing to retry.
    h.Send(ModelsLoadedMsg{numbered(2), {}});
    EXPECT_THAT(h.Plain(), HasSubstr("Model 2"));
    h.Key("r");  // no error: nothing
    EXPECT_EQ(CountEmitted<RetryModelsMsg>(h), 1);
  }
}

// The preflight check runs as a background task before a choice is emitted. A refusal shows its
// error and emits nothing. A second Enter runs the check again, so "checked" records id-2 twice,
// and a pass emits the selection and clears the old error.
TEST(ModelPicker, PreflightDecidesTheChoice) {
  std::vector<std::string> checked;
  bool refuse = true;
  Picker p(numbered(3));
  p.model.SetPreflight([&](const Context&, const std::string& id) -> Error {
    checked.push_back(id);
    return refuse ? Error::New("403 model not allowed") : Error();
  });
  p.h.Key("down");
  p.h.Key("enter");
  // TakePending removes the queued commands, so the "checking" frame can be seen before the check
  // runs.
  auto pending = p.h.TakePending();
  EXPECT_THAT(p.h.Plain(), HasSubstr("◈ Проверяю доступ к модели..."));
  // Each command runs synchronously, and the message it returns is fed back to the picker.
  for (auto& cmd : pending) p.h.Send(cmd.RunTask());
  EXPECT_THAT(p.h.Plain(), HasSubstr("✗ 403 model not allowed"));
  EXPECT_FALSE(LastEmitted<ModelSelectedMsg>(p.h));
  refuse = false;
  p.h.Key("enter");
  auto chosen = LastEmitted<ModelSelectedMsg>(p.h);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->ModelID, "id-2");
  EXPECT_EQ(chosen->ModelName, "Model 2");
  EXPECT_EQ(checked, (std::vector<std::string>{"id-2", "id-2"}));
  EXPECT_THAT(p.h.Plain(), Not(HasSubstr("403")));
}

}  // namespace
}  // namespace zelvik::screens::modelpicker

namespace zelvik::screens::modelpicker {
namespace {

// Model names, descriptions and error texts from the service are drawn with terminal escape
// sequences removed. The printable text around them is kept. View() is the full frame, checked for
// any raw sequence.
TEST(ModelPicker, ServiceTextsAreDrawnCleaned) {
  Picker p({{"a1", "@evil\x1b]0;owned\x07", 0, "does\x1b[2J things"}}, "dust");
  EXPECT_THAT(p.h.Plain(), HasSubstr("@evil"));
  EXPECT_THAT(p.h.Plain(), HasSubstr("does things"));
  EXPECT_THAT(p.h.View(), Not(HasSubstr("\x1b]0;")));
  EXPECT_THAT(p.h.View(), Not(HasSubstr("\x1b[2J")));
  // A later load carrying an error replaces the list, and its text is cleaned the same way.
  p.h.Send(ModelsLoadedMsg{{},
                           Error::New("list agents: \x1b]52;c;aGk=\x07"
                                      "bad")});
  EXPECT_THAT(p.h.Plain(), HasSubstr("list agents: bad"));
  EXPECT_THAT(p.h.View(), Not(HasSubstr("\x1b]52")));
}

// At 80 and 200 columns, no line of a long error's frame is wider than the terminal. The 40
// repeated words never appear on a single line. Errors returned by the preflight check are cleaned
// of escape sequences too.
TEST(ModelPicker, LongErrorsWrapAndChecksAreCleaned) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "upstream ";
  for (int width : {80, 200}) {
    Picker p(numbered(2));
    p.h.Resize(width, 24);
    p.h.Send(ModelsLoadedMsg{{}, Error::New("list: " + words)});
    int widest = 0;
    const std::string plain = p.h.Plain();  // the lines point into it
    // Each line's width is measured in display columns, so wide glyphs such as ✗ count properly.
    for (auto line : ui::Lines(plain)) widest = std::max(widest, ui::Width(line));
    EXPECT_LE(widest, width) << p.h.Plain();
    EXPECT_THAT(p.h.Plain(), HasSubstr("✗ list: upstream"));
    EXPECT_THAT(p.h.Plain(), Not(HasSubstr(words)));  // not one line
  }
  Picker p(numbered(2));
  p.model.SetPreflight([](const Context&, const std::string&) {
    return Error::New(
        "no \x1b]0;x\x07"
        "access");
  });
  p.h.Key("enter");
  // RunTasks runs the preflight started by Enter, so its error is on screen before the checks
  // below.
  p.h.RunTasks();
  EXPECT_THAT(p.h.Plain(), HasSubstr("✗ no access"));
  EXPECT_THAT(p.h.View(), Not(HasSubstr("\x1b]0;")));
}

}  // namespace
}  // namespace zelvik::screens::modelpicker
