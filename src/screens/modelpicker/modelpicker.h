// The model picker: one provider's models (or agents) page by page, with a text filter,
// the loading and error states, the offers to start a local server or retry, and an
// optional access check before a choice counts. The root fetches the models and hands
// them in as ModelsLoadedMsg.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "core/context.h"
#include "core/error.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"

namespace zelvik::screens::modelpicker {

inline constexpr int pageSize = 10;
inline constexpr int pageSizeDust = 5;

// An access check of one model: the context and the model ID, an error when refused.
using PreflightFunc = std::function<Error(const Context&, const std::string&)>;

struct preflightResultMsg {
  std::string modelID;
  std::string modelName;
  Error err;
};

class Model : public ui::Model {
 public:
  Model(std::string providerID, std::string providerName, int width, int height);

  Model& SetPreflight(PreflightFunc fn);
  ui::Cmd Init() override { return {}; }
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  int PageSize() const { return pageSize_; }
  int Page() const { return page_; }
  int Cursor() const { return cursor_; }
  int PageCount() const;
  bool Loading() const { return loading_; }
  bool Searching() const { return searching_; }
  bool ConnRefused() const { return connRefused_; }
  const std::string& Query() const { return query_; }
  const std::vector<providers::Model>& Filtered() const { return filtered_; }

 private:
  ui::Cmd updateKey(const ui::KeyMsg& key);
  ui::Cmd updateSearchKey(const ui::KeyMsg& key);
  void applyFilter();
  int rowsOnPage() const;
  ui::Cmd choose(int row);
  std::string listView() const;
  std::string pager() const;
  std::string title() const;

  std::string providerID_;
  std::string providerName_;
  int pageSize_;
  std::vector<providers::Model> allModels_;
  std::vector<providers::Model> filtered_;
  int cursor_ = 0;
  int page_ = 0;
  std::string query_;
  bool searching_ = false;
  bool loading_ = true;
  std::string errMsg_;
  bool connRefused_ = false;
  int width_ = 0;
  int height_ = 0;
  PreflightFunc preflightFn_;
  bool preflighting_ = false;
  std::string preflightErr_;
};

}  // namespace zelvik::screens::modelpicker
