// Real readers of the workbooks the spreadsheet application writes, for
// tests: openpyxl (through /usr/bin/python3) and LibreOffice Calc headless.
// Both are installed by scripts/setup; a reader that is missing raises
// std::runtime_error, so that the test fails instead of passing unchecked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nuvar::testing {

// What openpyxl reads from the file (spreadsheet/read_xlsx.py): per sheet its
// cells with value or formula and cached value, font [name, size, bold,
// colour], fill [pattern, colour], borders, alignment; widths and heights.
nlohmann::json ReadWithOpenpyxl(const std::string& xlsx);

// Every sheet as LibreOffice Calc computes it: opened with a fresh profile
// that recalculates every formula on load (never trusting the cached
// values), saved as CSV. Rows of cells, by sheet name.
std::map<std::string, std::vector<std::vector<std::string>>> RecalculateWithCalc(const std::string& xlsx);

}  // namespace nuvar::testing
