/*
 * Supplies the add-in commands of the tool's menus from a text file in its home. ReadMenu first
 * writes the built-in default when the file is missing, then reads the file in either case, so
 * default and edited menus pass through the same parser and the same checks.
 */
#include "orvane/tool/menu.h"

#include <filesystem>
#include <fstream>

#include "orvane/model/encyclopedia.h"
#include "orvane/tool/table_lines.h"

namespace orvane {

namespace {

// The heading line spells out TAB in angle brackets and holds no real tab, so it would fail the
// check in ReadMenu; the default menu depends on ForEachTableLine not passing that line on. Entry
// lines need exactly two tabs.
constexpr const char* kDefaultMenu =
    "# The tool's menu entries for add-in commands: caption<TAB>ProgID<TAB>method\n"
    "Load Nuvar Metamodel\tORV_SLN_NUVAR.NuvarMgr\tLoadMetamodel\n"
    "Check Nuvar Installation\tORV_SLN_NUVAR.NuvarMgr\tCheckInstallation\n"
    "Nuvar Help\tORV_SLN_NUVAR.NuvarMgr\tShowHelp\n"
    "Convert BS Interaction Model to BIS Interaction Model\tORV_SLN_NUVAR.NuvarMgr\tConvertBSItoBISI\n"
    "Convert BIS Interaction Model to ISS Interaction Model\tORV_SLN_NUVAR.NuvarMgr\tConvertBISItoISSI\n"
    "Compare Solutions\tORV_SLN_NUVAR.NuvarMgr\tCompareSolutions\n"
    "Update Information Interaction Matrix from BIS\tORV_SLN_NUVAR.NuvarMgr\tUpdateBIStoIIM\n"
    "Update BIS from Information Interaction Matrix\tORV_SLN_NUVAR.NuvarMgr\tUpdateIIMtoBIS\n"
    "Refresh BIS Interaction Model Diagram\tORV_SLN_NUVAR.NuvarMgr\tRefreshBIS_IM_Diagram\n"
    "LB Service Contract Helper\tORV_SLN_NUVAR.NuvarMgr\tInvokeBSCHelper\n"
    "LI Service Contract Helper\tORV_SLN_NUVAR.NuvarMgr\tInvokeISCHelper\n"
    "LIS Service Contract Helper\tORV_SLN_NUVAR.NuvarMgr\tInvokeISSCHelper\n"
    "LTI Service Contract Helper\tORV_SLN_NUVAR.NuvarMgr\tInvokeTISCHelper\n"
    "PB Component Contract Helper\tORV_SLN_NUVAR.NuvarMgr\tInvokePBHelper\n"
    "PI Component Contract Helper\tORV_SLN_NUVAR.NuvarMgr\tInvokePIHelper\n"
    "PIS Component Contract Helper\tORV_SLN_NUVAR.NuvarMgr\tInvokePISHelper\n"
    "PTI Component Contract Helper\tORV_SLN_NUVAR.NuvarMgr\tInvokePTIHelper\n"
    "BIS Information Object Report\tORV_SLN_NUVAR.NuvarMgr\tRunBISIOReport\n"
    "Start a Framework Session\tORV_SLN_NUVAR.NuvarMgr\tInitialiseObjects\n"
    "End the Framework Session\tORV_SLN_NUVAR.NuvarMgr\tDestroyObjects\n";

}  // namespace

std::vector<MenuEntry> ReadMenu(const Home& home) {
  std::string path = home.FileLocation(kMenuFile);
  if (!std::filesystem::exists(path)) {
    std::error_code ec;
    // The error code is not looked at, because a folder that could not be made shows up as a
    // failed write just below. The stream closes at the end of this block, before the file is
    // opened for reading.
    std::filesystem::create_directories(home.root, ec);
    std::ofstream out(path);
    out << kDefaultMenu;
    if (!out) Raise("cannot write the menu file " + path);
  }
  std::ifstream in(path);
  if (!in) Raise("cannot read the menu file " + path);
  std::vector<MenuEntry> entries;
  ForEachTableLine(in, [&](const std::string& line, int n) {
    auto a = line.find('\t');
    // With no first tab b is npos as well, so one test catches lines with no tab or just one; the
    // second find catches a third tab. For the Nuvar Help line a is 10 and b is 33, which makes
    // the ProgID the 22 characters from 11.
    auto b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos || line.find('\t', b + 1) != std::string::npos)
      Raise(path + ":" + std::to_string(n) + ": expected caption<TAB>ProgID<TAB>method");
    entries.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  });
  return entries;
}

}  // namespace orvane
