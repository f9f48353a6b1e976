// The spreadsheet application stand-in ("Excel.Application") as the tool's
// process sees it: a Server registers the ProgID, keeps every application a
// caller started (an application stays running when its callers let go of
// it), and writes the workbooks left open as .xlsx files when a command ends.
// Callers of the application reach it by member name only (late binding,
// platform/late_bound.h); this header is for the tool and for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/model.h"

namespace spreadsheet {

inline constexpr const char* kProgID = "Excel.Application";

// A workbook written by SaveAll: its file and its sheets with the cells in use ("A1:D9", "" when none).
struct SavedWorkbook {
  std::string path;
  std::vector<std::pair<std::string, std::string>> sheets;
};

struct ApplicationState;

class Server {
 public:
  Server();
  ~Server();  // unregisters the ProgID when it registered it
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers the ProgID: each CreateObject starts a further application.
  void Register(const std::string& progid = kProgID);
  void Unregister();

  // The applications started, in order, and the workbooks open in them.
  std::size_t Applications() const;
  bool Visible(std::size_t application) const;
  Long WindowState(std::size_t application) const;
  std::vector<std::shared_ptr<Workbook>> Workbooks() const;

  // Writes every open workbook into the folder as <template name><n>.xlsx, n
  // the first number from 1 that names no file there (a file is never
  // replaced), and closes it. Raises AutomationError naming the file when one
  // cannot be written; the workbooks written before it stay written.
  std::vector<SavedWorkbook> SaveAll(const std::string& folder);

  // What the applications warned about since the last call (texts cut to a cell's limit, ...).
  std::vector<std::string> TakeWarnings();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes one workbook as an .xlsx file at path, through a temporary file in
// the same folder, so that a failure leaves no half-written file. Formulas
// this application can compute are written with their value; the others with
// an empty cached value, so that the reading program computes them.
void WriteXlsx(const Workbook& book, const std::string& path);

}  // namespace spreadsheet
