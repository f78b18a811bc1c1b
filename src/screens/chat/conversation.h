// The chat's conversation as one value: the messages sent to the model (the history) and
// the turns the view shows, with the link between them. Each turn knows which history
// message it stands for, if any, so cutting turns cuts exactly their messages, and the
// program's own notices, failed requests and stopped answers are told apart by their kind,
// never by their label.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "contract/provider.h"

namespace zelvik::screens::chat {

enum turnRole : int { roleUser = 0, roleAssistant = 1, roleTool = 2 };

enum turnKind : int {
  kindMessage = 0,      // a user message, an answer or a tool result: part of the history
  kindNotice = 1,       // the program's own output ("zelvik"); isError for an error notice
  kindError = 2,        // a request that failed
  kindInterrupted = 3,  // the text of an answer stopped before its end
};

// The label of every notice.
inline constexpr const char* noticeLabel = "zelvik";

struct turn {
  turnRole role = roleUser;
  std::string content;
  std::string label;  // empty: the model's name
  bool isError = false;
  turnKind kind = kindMessage;
  int msg = -1;  // the history message this turn stands for, -1 for none
  std::string renderedMD;
  int renderedW = 0;
  // The turn's drawn lines (label, bubble, empty line) and what they were drawn for.
  std::vector<std::string> lines;
  int linesW = 0;
  int linesMDW = -1;

  bool IsAnswer() const { return role == roleAssistant && kind == kindMessage; }
  bool IsNotice() const { return kind == kindNotice; }
};

class Conversation {
 public:
  const std::vector<providers::ChatMessage>& History() const { return history_; }
  const std::vector<turn>& Turns() const { return turns_; }
  // For the view's caches of drawn lines; the turns' content stays as it is.
  std::vector<turn>& TurnsForDrawing() { return turns_; }
  // Grows every time turns are removed or replaced, so a view drawn from them redraws.
  unsigned Revision() const { return revision_; }

  // Replaces everything with a saved history; answers are labelled `modelName`.
  void Load(const std::vector<providers::ChatMessage>& msgs, const std::string& modelName);
  void Clear();

  void AddUser(const std::string& text);
  void AddAnswer(const std::string& text, const std::string& label);
  // An answer that asks for tools: in the history with its calls; shown only when it has text.
  void AddToolCalls(const std::string& text, const std::vector<providers::ToolCall>& calls, const std::string& label);
  // A tool's result: `forModel` goes to the history, `shown` to the view.
  void AddToolResult(const std::string& callID, const std::string& forModel, const std::string& shown,
                     const std::string& label, bool isError);
  void AddNotice(const std::string& text, bool isError);
  void AddError(const std::string& text, const std::string& label);
  void AddInterrupted(const std::string& text, const std::string& label);
  // A turn of the view only, e.g. a remote action's failure.
  void AddShownOnly(turn t);

  // Removes the last `n` user messages and answers (notices, failed and stopped answers
  // and tool results go without counting) with their history, never leaving an
  // assistant's tool calls without all their results. Returns the number counted.
  int ClearLast(int n);

  // /retry: cuts before the last user message of the history; returns its text.
  std::optional<std::string> CutForRetry();
  // /undo: cuts before the last user turn (and its message); returns its text.
  std::optional<std::string> CutLastUserTurn();

  // /compact: the history becomes `replacement` (which stands in for the first
  // `summarised` messages) followed by the messages after them; the turns stay shown.
  void ReplaceHistoryPrefix(std::size_t summarised, std::vector<providers::ChatMessage> replacement);

  // The content of the n-th completed answer (from 1), else of the last one.
  std::optional<std::string> Answer(int n) const;

 private:
  void cutHistory(std::size_t size);
  void dropUnansweredCalls();

  std::vector<providers::ChatMessage> history_;
  std::vector<turn> turns_;
  unsigned revision_ = 0;
};

}  // namespace zelvik::screens::chat
