// Inside the spreadsheet application: the state one running application
// keeps, and the factory of its automation object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/model.h"

namespace spreadsheet {

struct ApplicationState {
  bool visible = false;     // an application started by automation is hidden
  Long windowState = -4143; // normal
  std::vector<std::shared_ptr<Workbook>> books;
  // Set by the server: where warnings go, and the name of a new workbook ("BISIOReport1").
  std::function<void(const std::string&)> warn;
  std::function<std::string(const std::string& stem)> nameFor;
  std::function<void(const std::shared_ptr<Workbook>&)> added;

  void Warn(const std::string& text) {
    if (warn) warn(text);
  }
  void Add(const std::shared_ptr<Workbook>& book) {
    book->name = nameFor ? nameFor(book->stem) : book->stem + std::to_string(books.size() + 1);
    books.push_back(book);
    if (added) added(book);
  }
};

// The "Excel.Application" object of a running application.
platform::ObjectPtr NewApplication(std::shared_ptr<ApplicationState> state);

}  // namespace spreadsheet
