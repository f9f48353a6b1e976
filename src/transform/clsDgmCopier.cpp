/*
 * Copies a diagram in two passes over one list of the source's symbols. The node pass records
 * every copy under its source ddid, and the line pass looks up both ends of a line there, so the
 * order of the passes cannot be swapped. Each pass finds its row by the symbol's type name and
 * leaves out a type that has none. Lines are drawn through gUtils and failures shown through
 * gStatusMgr, so CopyDiagram needs an initialised session.
 */
#include "transform/clsDgmCopier.h"

#include "common/basCommon.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "report_query/clsRGManager.h"

namespace nuvar {

using platform::Long;
using platform::Variant;

std::shared_ptr<clsDgmCopierMapping> clsDgmCopierMappings::Add(const std::string& from, Long to, bool line,
                                                               bool criteria) {
  // The first row of a key wins; for a repeated key the other three arguments are ignored.
  if (const Variant* found = rows_.Find(from)) return platform::As<clsDgmCopierMapping>(found->ToObject());
  auto row = std::make_shared<clsDgmCopierMapping>();
  row->SymTypeFromName = from;
  row->SymTypeToNumber = to;
  row->IsALine = line;
  row->CriteriaCheckApplies = criteria;
  rows_.Add(Variant(row), from);
  return row;
}

std::shared_ptr<clsDgmCopierMapping> clsDgmCopierMappings::Item(const Variant& index) const {
  // The collection raises for a missing key; here that is an ordinary answer, which CopyDiagram
  // reads as "leave this type out".
  try {
    return rows_.ItemAs<clsDgmCopierMapping>(index);
  } catch (const platform::AutomationError&) {
    return nullptr;
  }
}

std::shared_ptr<clsSymbolMapping> clsSymbolMappings::Add(Long source, std::shared_ptr<host::ISymbol> target) {
  auto m = std::make_shared<clsSymbolMapping>();
  m->SourceDDID = source;
  m->TargetSym = std::move(target);
  // The size before push_back is the new entry's index, and try_emplace keeps an earlier one:
  // sources 7, 9, 7 leave 7 at 0 and 9 at 1.
  firstBySource_.try_emplace(source, list_.size());
  list_.push_back(m);
  return m;
}

std::shared_ptr<host::ISymbol> clsSymbolMappings::GetSymbolIDBySourceID(Long id) const {
  auto it = firstBySource_.find(id);
  return it == firstBySource_.end() ? nullptr : list_[it->second]->TargetSym;
}

std::shared_ptr<const clsSymbolMapping> clsSymbolMappings::Item(Long index) const {
  if (index < 1 || index > Count()) throw platform::AutomationError(platform::kErrSubscript, "Subscript out of range");
  return list_[static_cast<std::size_t>(index - 1)];
}

bool clsDgmCopier::CopyDiagram(const std::shared_ptr<host::IDiagram>& dgmSource,
                               std::shared_ptr<host::IDiagram>& dgmTarget, const clsDgmCopierMappings& oMappings,
                               const std::shared_ptr<host::IDefinition>& defCriteria) {
  try {
    clsSymbolMappings mapped;
    clsRGManager rg;
    auto symbols = dgmSource->GetAllSymbols();
    symbols->ReadAll();
    // Nodes.
    for (auto obj : *symbols) {
      auto sym = platform::As<host::ISymbol>(obj);
      auto row = oMappings.Item(Variant(sym->TypeName()));
      if (!row) continue;
      if (row->CriteriaCheckApplies && defCriteria) {
        // A definition that cannot be read leaves def empty, which skips the test, so the symbol
        // is still copied.
        std::shared_ptr<host::IDefinition> def;
        try {
          def = sym->definition();
        } catch (const platform::AutomationError&) {
        }
        if (def && !rg.DoesThisDefPassThisTest(def, defCriteria)) continue;
      }
      if (row->IsALine) continue;
      auto copy = dgmTarget->CreateSymbol(sym->Name(), Variant(row->SymTypeToNumber));
      copy->xpos(sym->xpos());
      copy->ypos(sym->ypos());
      copy->XSize(sym->XSize());
      copy->YSize(sym->YSize());
      copy->Selected(true);
      RunMenuCommand92();
      copy->Selected(false);
      copy->save();
      mapped.Add(sym->ddid(), copy);
    }
    // Lines.
    for (auto obj : *symbols) {
      auto sym = platform::As<host::ISymbol>(obj);
      auto row = oMappings.Item(Variant(sym->TypeName()));
      if (!row || !row->IsALine) continue;
      // Null both when the line has no such end and when the symbol there was not copied.
      auto endCopy = [&](Long relation) -> std::shared_ptr<host::ISymbol> {
        auto ends = sym->GetRelatedObjects(relation);
        Variant any = ends->IsMoreThan(0);
        if (any.IsBoolean() && any.ToBoolean()) return mapped.GetSymbolIDBySourceID(ends->Item(1)->ddid());
        return nullptr;
      };
      auto start = endCopy(host::kRelLineStart);
      auto finish = endCopy(host::kRelLineEnd);
      // With criteria a missing end is expected, since the node may have been refused, so the line
      // is dropped quietly. Without criteria the null end goes on to DrawLine.
      if (defCriteria && !(start && finish)) continue;
      Long sx = 0, sy = 0, ex = 0, ey = 0;
      auto line = gUtils->DrawLine(dgmTarget, start, finish, row->SymTypeToNumber, sym->Name(), sx, sy, ex, ey);
      mapped.Add(sym->ddid(), line);
    }
    dgmTarget->save();
    dgmTarget->Hide();
    platform::DoEvents();
    dgmTarget->Show();
    // Done last, so a caller that still holds the diagram can tell that the copy stopped early;
    // the return value is true either way.
    dgmTarget.reset();
  } catch (const platform::AutomationError& e) {
    gStatusMgr->OrvMsgBox(std::string("An unknown error occurred. In module clsDgmCopier") + kCrLf + e.description,
                          0, kProductTitle);
  }
  return true;
}

}  // namespace nuvar
