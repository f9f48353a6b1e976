// The two workbook commands at their sizes, each beside the floor of the same
// work done bare: the reads in plain SQLite statements and the same cells
// written straight with libxlsxwriter (target: at most 3x that floor).
//   RunBISIOReport at the limits it handles: 255 BIS, 255 information objects
//     in their lists (10 inputs and 10 outputs each), 10,000 further
//     information objects for the characteristics sheet.
//   CompareSolutions on 20 solutions of 200 rated items each (1,000 items).
// A command's time includes writing its workbook, as nuvar run does.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "bench/generator.h"
#include "orvane/modelfile/model_file.h"
#include "spreadsheet/model.h"
#include "testing/session_fixture.h"
#include "workbook/clsBISIO.h"
#include "workbook/clsSolutionComparisonReport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Times each workbook command against a hand-written equivalent on the same encyclopedia. BisModel
// and SolutionModel build a model as JSON, Fixture imports it into a fresh session, and Time runs
// the command, saves its workbook, then calls BareBisReport or BareComparison on the same file.
// Those two read through Rows and write with libxlsxwriter, timing themselves from opening the
// database to closing the workbook. Each ratio goes into the map behind Ratios, which main reads
// after the benchmarks have run to print the medians.
constexpr int kBis = 255, kObjects = 255, kExtraObjects = 10000, kPerList = 10;
constexpr int kSolutions = 20, kItemsPerSolution = 200, kItems = 1000;

// The lists are slices of a ring of 255 objects, so every object is an input of exactly 10 BIS and
// an output of exactly 10 (255 * 10 entries over 255 objects). That keeps both interaction
// matrices well filled; changing one of the constants changes how densely they are populated.
json BisModel() {
  json defs = json::array();
  for (int i = 0; i < kObjects; ++i)
    defs.push_back({{"type", 144}, {"name", "IO " + std::to_string(i)},
                    {"properties", {{"Reference", "IO-" + std::to_string(i)}, {"Description", "An information object"}}}});
  // The extra objects are in no list, so they add rows to read but no matrix positions. They have
  // no Description, which makes that column come back as NULL.
  for (int i = 0; i < kExtraObjects; ++i)
    defs.push_back({{"type", 144}, {"name", "Extra " + std::to_string(i)},
                    {"properties", {{"Reference", "X-" + std::to_string(i)}, {"Governance Characteristics", "Owned"}}}});
  for (int b = 0; b < kBis; ++b) {
    json in = json::array(), out = json::array();
    for (int j = 0; j < kPerList; ++j) {
      in.push_back("IO " + std::to_string((b * kPerList + j) % kObjects));
      // The shift of 5 makes outputs overlap inputs. BIS 0 takes IO 0 to 9 and gives IO 5 to 14,
      // of which IO 10 to 14 are inputs of BIS 1; without such overlaps between services no BIS
      // would feed another.
      out.push_back("IO " + std::to_string((b * kPerList + j + 5) % kObjects));
    }
    defs.push_back({{"type", 147}, {"name", "BIS " + std::to_string(b)},
                    {"properties", {{"Reference", "BIS-" + std::to_string(b)}, {"Description", "A service"},
                                    {"Governance Characteristics", "Governed"}, {"Security Characteristics", "Secured"}}},
                    {"lists", {{"Inputs", in}, {"Outputs", out}}}});
  }
  return {{"definitions", defs}};
}

// Each solution gets its own chain of definitions, from component through domain and store to
// platform, and an assessment that lists the platform and the rated items. The diagram holds the
// matching symbols nested by parent: solution, then its ".is" symbol, then the component.
// BareComparison walks this same chain in SQL, so a type or list changed here has to be changed
// there too.
json SolutionModel() {
  json defs = json::array(), symbols = json::array();
  for (int i = 0; i < kItems; ++i)
    defs.push_back({{"type", 676}, {"name", "Criterion " + std::to_string(i)},
                    {"properties", {{"Rating", std::to_string(i % 5 + 1)}}}});
  for (int s = 0; s < kSolutions; ++s) {
    const std::string n = "Solution " + std::to_string(s);
    json items = json::array();
    // Steps of 3 stay below 600, so the 200 items of one solution are distinct even after the wrap
    // at 1,000. Starts 50 apart make solutions share items: solution 0 has 0, 3, ... 597 and
    // solution 3 starts at 150, so they have 150 items in common.
    for (int k = 0; k < kItemsPerSolution; ++k) items.push_back("Criterion " + std::to_string((s * 50 + k * 3) % kItems));
    defs.push_back({{"type", 679}, {"name", n + " platform"}});
    defs.push_back({{"type", 677}, {"name", n + " assessment"},
                    {"lists", {{"Assessed Platform", {n + " platform"}}, {"Criteria", items}}}});
    defs.push_back({{"type", 765}, {"name", n + " store"}, {"lists", {{"Runs On", {n + " platform"}}}}});
    defs.push_back({{"type", 155}, {"name", n + " domain"}, {"lists", {{"Stored In", {n + " store"}}}}});
    defs.push_back({{"type", 156}, {"name", n + " component"}, {"lists", {{"Realises", {n + " domain"}}}}});
    // Solutions stand 500 apart and are 400 wide, which leaves a gap of 100 between neighbours.
    const int x = 500 + 500 * s;
    symbols.push_back({{"id", n}, {"type", 616}, {"name", n}, {"x", x}, {"y", 500}, {"w", 400}, {"h", 300}});
    symbols.push_back({{"id", n + ".is"}, {"type", 610}, {"name", n + " IS"}, {"parent", n}, {"x", x - 50}, {"y", 450},
                       {"w", 300}, {"h", 200}});
    symbols.push_back({{"type", 606}, {"name", n + " component"}, {"parent", n + ".is"}, {"x", x - 100}, {"y", 400}});
  }
  return {{"definitions", defs}, {"diagrams", {{{"type", 161}, {"name", "Compare"}, {"symbols", symbols}}}}};
}

// Rows of a statement, each as texts.
std::vector<std::vector<std::string>> Rows(sqlite3* db, const std::string& sql, std::vector<long long> binds = {}) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  // SQLite numbers its parameters from 1, hence i + 1.
  for (std::size_t i = 0; i < binds.size(); ++i) sqlite3_bind_int64(s, static_cast<int>(i + 1), binds[i]);
  std::vector<std::vector<std::string>> out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    out.emplace_back();
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      // The text pointer is valid only until the next step or finalize, so it is copied at once.
      // NULL becomes an empty string, and callers therefore cannot tell a missing property from an
      // empty one.
      const unsigned char* t = sqlite3_column_text(s, c);
      out.back().emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
  }
  sqlite3_finalize(s);
  return out;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The bare floor of the information-object workbook.
double BareBisReport(const std::string& ency, const std::string& xlsx) {
  auto t0 = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(ency.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // One text serves both types through the bound parameter. A scalar subquery without a match
  // gives NULL, so an object lacking a property still yields its row.
  const char* props =
      "SELECT o.name, (SELECT value FROM props WHERE ddid = o.ddid AND name = 'Reference'), "
      "(SELECT value FROM props WHERE ddid = o.ddid AND name = 'Description'), "
      "(SELECT value FROM props WHERE ddid = o.ddid AND name = 'Governance Characteristics'), "
      "(SELECT value FROM props WHERE ddid = o.ddid AND name = 'Security Characteristics') "
      "FROM objects o WHERE o.class = 3 AND o.type = ? ORDER BY o.ddid";
  auto bis = Rows(db, props, {147});
  auto objects = Rows(db, props, {144});
  // The order matters to the code below: rows of one BIS must be adjacent for bisOrder, and l.pos
  // keeps each list in its own sequence.
  auto lists = Rows(db,
                    "SELECT o.name, l.prop, t.name, COALESCE((SELECT value FROM props WHERE ddid = t.ddid AND name = "
                    "'Reference'), '') FROM objects o JOIN lists l ON l.ddid = o.ddid JOIN objects t ON t.ddid = l.target "
                    "WHERE o.class = 3 AND o.type = 147 AND l.prop IN ('Inputs', 'Outputs') ORDER BY o.ddid, l.prop, l.pos");
  sqlite3_close(db);

  lxw_workbook* wb = workbook_new(xlsx.c_str());
  lxw_format* header = workbook_add_format(wb);
  format_set_pattern(header, LXW_PATTERN_SOLID);
  format_set_bg_color(header, 0xFFFF99);
  lxw_format* rotated = workbook_add_format(wb);
  format_set_pattern(rotated, LXW_PATTERN_SOLID);
  format_set_bg_color(rotated, 0xFFFF99);
  format_set_rotation(rotated, 90);
  format_set_font_name(rotated, "Arial");
  format_set_font_size(rotated, 7);
  lxw_format* cell = workbook_add_format(wb);
  format_set_align(cell, LXW_ALIGN_VERTICAL_TOP);
  format_set_text_wrap(cell);
  for (auto* rows : {&bis, &objects}) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, rows == &bis ? "Business Information Services" : "Information Object");
    // All 10,255 information objects are read, but at most 255 rows are written to each sheet.
    // Rows start at index 3, the fourth row of the sheet.
    for (std::size_t i = 0; i < rows->size() && i < 255; ++i) {
      auto& r = (*rows)[i];
      // The two characteristics share one cell, with a line break only when both are present: a
      // BIS gives "Governed\r\nSecured", an extra object just "Owned".
      std::string ch = !r[3].empty() && !r[4].empty() ? r[3] + "\r\n" + r[4] : r[3] + r[4];
      for (int c = 0; c < 3; ++c) worksheet_write_string(ws, static_cast<lxw_row_t>(i + 3), c, r[c].c_str(), nullptr);
      worksheet_write_string(ws, static_cast<lxw_row_t>(i + 3), 3, ch.c_str(), nullptr);
    }
  }
  // The two matrices: positions in order of first meeting, cells joined as the report joins them.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> in, out;  // BIS: (object, reference)
  std::vector<std::string> bisOrder;
  for (auto& r : lists) {
    // Comparing with the last name alone is enough to drop repeats, because the query returns the
    // rows of one BIS together.
    if (bisOrder.empty() || bisOrder.back() != r[0]) bisOrder.push_back(r[0]);
    (r[1] == "Inputs" ? in : out)[r[0]].emplace_back(r[2], r[3].empty() ? r[2] : r[3]);
  }
  std::unordered_map<std::string, int> pos;
  std::vector<std::string> order;
  std::map<std::pair<int, int>, std::string> lic;
  for (auto& b : bisOrder)
    for (auto& i : in[b]) {
      // Positions count from 1 and are handed out at the first meeting, whether as input or
      // output. Starting with BIS 0, IO 0 gets 1, its outputs IO 5 to 14 get 2 to 11, and IO 1
      // then gets 12. The emplace leaves a known object's position alone, so order[n] is the name
      // at position n + 1.
      if (pos.emplace(i.first, static_cast<int>(order.size()) + 1).second) order.push_back(i.first);
      for (auto& o : out[b]) {
        if (pos.emplace(o.first, static_cast<int>(order.size()) + 1).second) order.push_back(o.first);
        // The key is (input position, output position), that is, row and column. Several BIS can
        // meet in one cell: BIS 0 and BIS 51 have identical lists, since 51 * 10 is a multiple of
        // 255.
        auto& t = lic[{pos[i.first], pos[o.first]}];
        // The reference is rebuilt from the name by cutting the four characters "BIS ", so "BIS
        // 12" gives "BIS-12". This depends on the names BisModel makes.
        t += (t.empty() ? "" : ",\n") + std::string("BIS-") + b.substr(4);
      }
    }
  std::map<std::pair<int, int>, std::string> lbisc;
  std::unordered_map<std::string, int> bisPos;
  for (std::size_t i = 0; i < bisOrder.size(); ++i) bisPos[bisOrder[i]] = static_cast<int>(i) + 1;
  // Indexing the producers by object means each input looks up its sources directly, instead of
  // comparing every pair of BIS.
  std::unordered_map<std::string, std::vector<std::pair<int, std::string>>> producers;  // object: (BIS, reference)
  for (auto& p : bisOrder)
    for (auto& o : out[p]) producers[o.first].emplace_back(bisPos[p], o.second);
  for (auto& c : bisOrder)
    for (auto& i : in[c]) {
      auto it = producers.find(i.first);
      if (it == producers.end()) continue;
      for (auto& [p, ref] : it->second) {
        // The row is the producing BIS and the column the consuming one. With BIS 0 and BIS 1 at
        // positions 1 and 2, cell (1, 2) collects IO-10 to IO-14, one per line. A BIS that
        // consumes its own output fills a cell on the diagonal.
        auto& t = lbisc[{p, bisPos[c]}];
        t += (t.empty() ? "" : "\n") + ref;
      }
    }
  // Both matrices share one layout: names down column 0 from row 2 and along row 1 from column 1.
  // Position 1 thus lies at row 2, column 1, which is why the cells below add 1 to the row and
  // nothing to the column.
  for (int m = 0; m < 2; ++m) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, m ? "LBISC Interaction Model" : "LIC Interaction Model");
    worksheet_set_column(ws, 0, 0, m ? 28 : 20, nullptr);
    worksheet_set_row(ws, 1, m ? 146 : 130, nullptr);
    auto& names = m ? bisOrder : order;
    for (std::size_t n = 0; n < names.size(); ++n) {
      worksheet_write_string(ws, static_cast<lxw_row_t>(n + 2), 0, names[n].c_str(), header);
      worksheet_write_string(ws, 1, static_cast<lxw_col_t>(n + 1), names[n].c_str(), m ? rotated : header);
      worksheet_set_column(ws, static_cast<lxw_col_t>(n + 1), static_cast<lxw_col_t>(n + 1), 5, nullptr);
    }
    for (auto& [at, text] : m ? lbisc : lic)
      worksheet_write_string(ws, static_cast<lxw_row_t>(at.first + 1), static_cast<lxw_col_t>(at.second), text.c_str(), cell);
  }
  // Closing is what assembles and writes the xlsx file, and it also frees the workbook with its
  // formats, so it has to come before the clock is read.
  workbook_close(wb);
  return Seconds(t0);
}

// The bare floor of the solution comparison workbook.
double BareComparison(const std::string& ency, const std::string& xlsx) {
  auto t0 = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(ency.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  auto solutions = Rows(db, "SELECT o.ddid, o.name FROM symbols s JOIN objects o ON o.ddid = s.ddid WHERE o.type = 616 ORDER BY o.ddid");
  // Follows the model from a solution's symbol to its rated items. The join on l4 runs backwards,
  // from the platform to whatever lists it; that includes the store, whose own targets are then
  // dropped by the type test on i. DISTINCT keeps an item reached by several paths to one row.
  const std::string chain =
      "SELECT DISTINCT i.ddid, i.name, COALESCE((SELECT value FROM props WHERE ddid = i.ddid AND name = 'Rating'), '') "
      "FROM symbols c JOIN objects co ON co.ddid = c.ddid AND co.type = 610 "
      "JOIN symbols u ON u.parent = c.ddid JOIN objects uo ON uo.ddid = u.ddid AND uo.type = 606 "
      "JOIN lists l1 ON l1.ddid = u.definition JOIN objects d1 ON d1.ddid = l1.target AND d1.type = 155 "
      "JOIN lists l2 ON l2.ddid = d1.ddid JOIN objects d2 ON d2.ddid = l2.target AND d2.type = 765 "
      "JOIN lists l3 ON l3.ddid = d2.ddid JOIN objects d3 ON d3.ddid = l3.target AND d3.type = 679 "
      "JOIN lists l4 ON l4.target = d3.ddid JOIN lists l5 ON l5.ddid = l4.ddid "
      "JOIN objects i ON i.ddid = l5.target AND i.type = 676 WHERE c.parent = ? ORDER BY i.name";
  std::vector<std::vector<std::vector<std::string>>> items;
  // The ddid comes back from Rows as text and is converted for binding; the query runs once per
  // solution.
  for (auto& s : solutions) items.push_back(Rows(db, chain, {std::stoll(s[0])}));
  sqlite3_close(db);

  lxw_workbook* wb = workbook_new(xlsx.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Solution Comparison");
  lxw_format* head = workbook_add_format(wb);
  format_set_pattern(head, LXW_PATTERN_SOLID);
  format_set_bg_color(head, 0x3366FF);
  format_set_font_color(head, 0xFFFFFF);
  lxw_format* framed = workbook_add_format(wb);
  format_set_border(framed, LXW_BORDER_THIN);
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  worksheet_write_string(ws, 0, 0, "Nuvar v4 Solution Comparison", nullptr);
  // Maps an item's name to its row counted from 1, as formulas count. The first item gets 3, below
  // the title and the solution names; the writing calls count from 0 and so subtract 1.
  std::unordered_map<std::string, int> row;
  std::vector<double> ratings;
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    worksheet_write_string(ws, 1, static_cast<lxw_col_t>(s + 2), solutions[s][1].c_str(), head);
    std::string formula;
    for (auto& it : items[s]) {
      // An item shared by several solutions keeps the row it got first, and its name and rating
      // are written just that once.
      auto [p, added] = row.emplace(it[1], static_cast<int>(row.size()) + 3);
      if (added) {
        worksheet_write_string(ws, static_cast<lxw_row_t>(p->second - 1), 0, it[1].c_str(), head);
        // std::stod throws on an empty text, so every item needs a Rating; SolutionModel gives
        // each one from 1 to 5.
        worksheet_write_number(ws, static_cast<lxw_row_t>(p->second - 1), 1, std::stod(it[2]), nullptr);
      }
      const std::string r = std::to_string(p->second);
      // Adds one product per item, rating times the solution's cell in that row. For the first
      // solution and row 3 the row parts are $B$3 and $3, and column number 3 here is index 2 in
      // the writing calls.
      formula += (formula.empty() ? "(" : ",(") + std::string("$B$") + r + "*$" + spreadsheet::ColumnLetters(static_cast<int>(s) + 3) + "$" + r + ")";
    }
    worksheet_write_formula_num(ws, static_cast<lxw_row_t>(row.size() + 2), static_cast<lxw_col_t>(s + 2),
                                ("=SUM(" + formula + ")").c_str(), bold, 0);
  }
  for (std::size_t r = 0; r < row.size(); ++r)
    for (std::size_t s = 0; s < solutions.size(); ++s)
      worksheet_write_blank(ws, static_cast<lxw_row_t>(r + 2), static_cast<lxw_col_t>(s + 2), framed);
  workbook_close(wb);
  return Seconds(t0);
}

// Holds the ratios by command name, one per measured run. A function-local static exists from its
// first use, so Time and main share the same map.
std::map<std::string, std::vector<double>>& Ratios() {
  static std::map<std::string, std::vector<double>> r;
  return r;
}

struct Fixture {
  fs::path out = fs::temp_directory_path() / ("workbook-bench-" + std::to_string(::getpid()));
  // Held by pointer so that the session is made in the constructor body, after UseFrameworkDir has
  // run.
  std::unique_ptr<nuvar::testing::SessionFixture> f;
  Fixture(const json& model, bool openCompare) {
    bench::UseFrameworkDir();
    f = std::make_unique<nuvar::testing::SessionFixture>();
    orvane::ImportModel(f->ency(), model.dump(), "bench.json");
    // The diagram exists only once the model is imported, so opening it comes last.
    // CompareSolutions works on a diagram and needs this; the BIS report does not.
    if (openCompare) f->ency().OpenDiagram(f->ency().FindDiagram("Compare"));
    fs::create_directories(out);
  }
  ~Fixture() { fs::remove_all(out); }
};

// The measured time covers the command and the saving of its workbook. Everything after
// PauseTiming, including the bare run, stays out of the benchmark's own figure, while the ratio
// uses the seconds taken here.
template <class Command, class Bare>
void Time(benchmark::State& state, const char* name, Fixture& fx, Command&& command, Bare&& bare) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    command();
    const double filled = Seconds(t0);
    auto saved = fx.f->excel.SaveAll(fx.out.string());
    const double secs = Seconds(t0);
    state.counters["fill_s"] = filled;
    state.PauseTiming();
    // Both workbooks are deleted after each run, so the next one writes new files rather than
    // replacing old ones.
    for (auto& s : saved) fs::remove(s.path);
    const double floor = bare(fx.f->ency().FullName(), (fx.out / "bare.xlsx").string());
    fs::remove(fx.out / "bare.xlsx");
    Ratios()[name].push_back(secs / floor);
    state.counters["command_s"] = secs;
    state.counters["bare_s"] = floor;
    state.counters["ratio_to_bare"] = secs / floor;
    std::printf("  %s: %.3f s (%.3f s filling the workbook, %.3f s writing it), bare floor %.3f s, ratio %.2f (target <= 3)\n",
                name, secs, filled, secs - filled, floor, secs / floor);
    state.ResumeTiming();
  }
}

void BM_RunBISIOReport(benchmark::State& state) {
  // The fixture is built before the timed loop, so generating and importing the model does not
  // count. Each repetition calls this function again and starts from a fresh session.
  Fixture fx(BisModel(), false);
  Time(state, "RunBISIOReport", fx, [] { nuvar::testing::RunCommand(&nuvar::clsBISIO::RunBISIOReport); }, BareBisReport);
}

void BM_CompareSolutions(benchmark::State& state) {
  Fixture fx(SolutionModel(), true);
  Time(state, "CompareSolutions", fx, [] { nuvar::testing::RunCommand(&nuvar::clsSolutionComparisonReport::CompareSolutionsOnDiagram); },
       BareComparison);
}

// One fixed iteration per repetition gives one ratio per fixture, hence five per command for the
// median. Wall-clock time is used because writing files involves waiting that CPU time would miss.
BENCHMARK(BM_RunBISIOReport)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompareSolutions)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nmedian ratio to the bare floor   target <= 3x\n");
  // A benchmark left out by a filter has no entry and prints no line; an entry that exists holds
  // at least one ratio.
  for (auto& [name, runs] : Ratios()) {
    std::sort(runs.begin(), runs.end());
    // With five runs this takes the third smallest: 2.4, 2.5, 2.9, 3.1, 3.3 gives 2.9 and "met".
    // An even count averages the middle two.
    const double median = runs.size() % 2 ? runs[runs.size() / 2] : (runs[runs.size() / 2 - 1] + runs[runs.size() / 2]) / 2;
    std::printf("  %-18s %5.2fx  %s\n", name.c_str(), median, median <= 3 ? "met" : "MISSED");
  }
  // A missed target shows in the printed table and does not change the exit status.
  return 0;
}
