// `nuvar query --format`: the report result as the tool's XML (compact, as
// the tool answers it, or indented), or as rows for scripts and people. A row
// is one item of any level, in document order (an item's related items follow
// it); its columns are "Level" (1 for the first level), "Class" and the
// selected columns of all levels, in the order they first appear.
#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "cli/model_commands.h"

namespace nuvar::cli {

namespace {

using json = nlohmann::json;

// One output line before layout. A column absent from values becomes an empty cell, so items with
// different properties can share one table.
struct Row {
  int level = 1;
  std::string cls;
  std::map<std::string, std::string> values;
};

// Walks depth first, with rows and columns shared by the whole recursion. If a first-level item
// has Name and its related item has Name and Size, the rows get levels 1 and 2 and the columns
// become Name, Size; the first row's Size cell stays empty.
void CollectRows(const pugi::xml_node& level, int depth, std::vector<Row>& rows, std::vector<std::string>& columns) {
  for (pugi::xml_node item : level.children("OrvItem")) {
    Row row;
    row.level = depth;
    row.cls = item.attribute("Class").value();
    for (pugi::xml_node p : item.children("OrvProperty")) {
      std::string name = p.attribute("OrvPrpName").value();
      // The vector keeps the order of first appearance, which the sorted map in Row would lose.
      if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
      row.values[name] = p.attribute("OrvPrpValue").value();
    }
    // Stored before the recursion, so that an item precedes its related items; row is moved from
    // here and not used again.
    rows.push_back(std::move(row));
    for (pugi::xml_node next : item.children("OrvLevel")) CollectRows(next, depth + 1, rows, columns);
  }
}

// Keeps the nesting that the rows flatten: related items become an array inside their parent.
// "properties" is present even when it has no entries, "class" only when the attribute exists.
json ItemsJson(const pugi::xml_node& level) {
  json items = json::array();
  for (pugi::xml_node item : level.children("OrvItem")) {
    json o = json::object();
    if (auto c = item.attribute("Class")) o["class"] = c.as_int();
    json& props = o["properties"] = json::object();
    for (pugi::xml_node p : item.children("OrvProperty")) props[p.attribute("OrvPrpName").value()] = p.attribute("OrvPrpValue").value();
    json related = json::array();
    for (pugi::xml_node next : item.children("OrvLevel"))
      for (auto& r : ItemsJson(next)) related.push_back(std::move(r));
    // empty() asks whether the node exists, not whether it has children: an OrvLevel without items
    // gives an empty array, no OrvLevel leaves the key out.
    if (!item.child("OrvLevel").empty()) o["related"] = std::move(related);
    items.push_back(std::move(o));
  }
  return items;
}

// Quotes only fields holding a comma, quote or line break, and doubles inner quotes: 5" pipe, long
// becomes "5"" pipe, long".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Table cells on one line: line breaks and tabs shown as blanks.
std::string Cell(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return out;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so that é, two bytes long,
// counts as 1 and does not shift the table.
std::size_t Columns(const std::string& s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

void Query(const std::string& encyclopedia, const std::string& query, QueryFormat format, bool indent,
           std::ostream& out) {
  // The compact form is passed through as it comes, without being parsed.
  if (format == QueryFormat::Xml && !indent) {
    Query(encyclopedia, query, out);
    return;
  }
  std::ostringstream raw;
  Query(encyclopedia, query, raw);
  pugi::xml_document doc;
  if (!doc.load_string(raw.str().c_str())) throw BadInput("the report result is not XML");
  // Without an OrvReport element this is a null node with no children: JSON gives [], and CSV and
  // the table still print their header.
  pugi::xml_node report = doc.child("OrvReport");
  if (format == QueryFormat::Xml) {
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return;
  }
  if (format == QueryFormat::Json) {
    json items = json::array();
    for (pugi::xml_node level : report.children("OrvLevel"))
      for (auto& i : ItemsJson(level)) items.push_back(std::move(i));
    // With replace, bytes that are not valid UTF-8 come out as the replacement character; the
    // default handler would throw.
    out << items.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return;
  }
  std::vector<Row> rows;
  std::vector<std::string> columns;
  for (pugi::xml_node level : report.children("OrvLevel")) CollectRows(level, 1, rows, columns);
  std::vector<std::string> header{"Level", "Class"};
  header.insert(header.end(), columns.begin(), columns.end());
  std::vector<std::vector<std::string>> cells;
  for (const Row& r : rows) {
    std::vector<std::string> line{std::to_string(r.level), r.cls};
    for (auto& c : columns) {
      auto it = r.values.find(c);
      line.push_back(it == r.values.end() ? std::string() : it->second);
    }
    cells.push_back(std::move(line));
  }
  if (format == QueryFormat::Csv) {
    auto write = [&](const std::vector<std::string>& line) {
      for (std::size_t i = 0; i < line.size(); ++i) out << (i ? "," : "") << CsvField(line[i]);
      out << "\r\n";
    };
    write(header);
    for (auto& line : cells) write(line);
    return;
  }
  std::vector<std::size_t> width(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) width[i] = Columns(header[i]);
  // Measured on the text after Cell(), the same text that write prints below.
  for (auto& line : cells)
    for (std::size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], Columns(Cell(line[i])));
  auto write = [&](const std::vector<std::string>& line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      std::string cell = Cell(line[i]);
      text += cell;
      // Pads to the column width plus two blanks: in a column of width 5, the cell 1 gets 5 - 1 +
      // 2 = 6. The width is the column's maximum, so the unsigned subtraction cannot wrap. The
      // last cell needs no padding.
      if (i + 1 < line.size()) text += std::string(width[i] - Columns(cell) + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  };
  write(header);
  std::vector<std::string> rule;
  for (std::size_t w : width) rule.push_back(std::string(w, '-'));
  write(rule);
  for (auto& line : cells) write(line);
  out << "(" << rows.size() << (rows.size() == 1 ? " row" : " rows") << ")\n";
}

}  // namespace nuvar::cli
