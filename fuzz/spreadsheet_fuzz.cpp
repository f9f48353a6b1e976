// The spreadsheet application's two readers of outside text on arbitrary
// bytes: formulas (parsed and computed over a small sheet) and templates (an
// XML spreadsheet file). Each must end with a value, "cannot compute", or an
// automation error naming the file; never crash or hang. The first byte
// chooses the reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/automation.h"
#include "spreadsheet/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    static spreadsheet::Sheet sheet = [] {
      spreadsheet::Sheet s("S");
      spreadsheet::Format f;
      s.At(1, 1, f).kind = spreadsheet::Cell::Kind::Number;
      s.At(1, 1, f).number = 2;
      s.At(1, 2, f).kind = spreadsheet::Cell::Kind::Formula;
      s.At(1, 2, f).text = "=A1*B1";  // a loop through itself
      s.At(2, 1, f).kind = spreadsheet::Cell::Kind::Text;
      s.At(2, 1, f).text = "x";
      return s;
    }();
    bool wellFormed = spreadsheet::IsWellFormedFormula(text);
    auto value = spreadsheet::EvaluateFormula(sheet, text);
    if (value && !wellFormed) __builtin_trap();  // a value only for a formula the application keeps
    return 0;
  }
  static const std::string path = "/tmp/spreadsheet-fuzz-" + std::to_string(::getpid()) + ".xlt";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  try {
    auto book = spreadsheet::ReadTemplate(path);
    if (book->sheets.empty()) __builtin_trap();  // a template read has at least one sheet
  } catch (const platform::AutomationError& e) {
    if (e.description.find(path) == std::string::npos) __builtin_trap();  // the error names the file
  }
  return 0;
}
