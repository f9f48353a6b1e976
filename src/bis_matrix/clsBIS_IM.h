// The BIS and Information Interaction Matrix synchroniser: makes the BIS
// definitions agree with the matrix (UpdateIIMtoBIS), the matrix agree with
// the BIS definitions (UpdateBIStoIIM), and redraws a BIS Interaction Model
// diagram from the BIS definitions (RefreshBIS_IM_Diagram). Each proposes in
// the display log, asks, and only then writes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/working_model.h"
#include "host/object_model.h"

namespace nuvar {

class clsBIS_IM final : public platform::IDispatch {
 public:
  void UpdateIIMtoBIS();
  void UpdateBIStoIIM();
  void RefreshBIS_IM_Diagram();

  platform::Variant Invoke(const std::string& member, std::vector<platform::Variant>& args) override;
  std::vector<std::string> MemberNames() const override;

 private:
  bool ProposeIIMtoBISChanges(Collection& colBIS);
  bool ProposeBIStoIIMChanges(Collection& colBIS, Collection& colClear);
  void RedrawBIS_IM_Diagram(const std::shared_ptr<host::IDiagram>& dgm);
  void DrawBISInteractions(const std::shared_ptr<host::IDiagram>& dgm, const std::shared_ptr<host::ISymbol>& bisSym,
                           clsObjects& gets, clsObjects& writes, clsObjects& transforms);

  // What a proposal read that a commit's save is computed from, as it was
  // read: the save depends on it (SaveDependsOn), so that nothing is written
  // on the strength of a reading that another user has made stale since.
  using ReadObjects = std::vector<host::ReadMark>;
  // UpdateIIMtoBIS: by the row BIS's ddid, that BIS and the cells of its row.
  std::map<platform::Long, ReadObjects> readForBis_;
  // UpdateBIStoIIM: by a marked cell's ddid, the cell and its row's BIS (the
  // clearing of the cell); by BIS and object name, the relation's cell and
  // the BIS with its lists (the marking of the cell).
  std::map<platform::Long, ReadObjects> readForClear_;
  std::map<std::pair<std::string, std::string>, ReadObjects> readForMark_;
};

}  // namespace nuvar
