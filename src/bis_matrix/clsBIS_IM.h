// The BIS and Information Interaction Matrix synchroniser: makes the BIS
// definitions agree with the matrix (UpdateIIMtoBIS), the matrix agree with
// the BIS definitions (UpdateBIStoIIM), and redraws a BIS Interaction Model
// diagram from the BIS definitions (RefreshBIS_IM_Diagram). Each proposes in
// the display log, asks, and only then writes.
#pragma once

#include <memory>
#include <string>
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
  // What a proposal keeps for its commit: the changes it showed and what it
  // read that each change is computed from (defined with the commands).
  struct MatrixToBisProposal;
  struct BisToMatrixProposal;

  bool ProposeIIMtoBISChanges(MatrixToBisProposal& proposal);
  bool ProposeBIStoIIMChanges(BisToMatrixProposal& proposal);
  void RedrawBIS_IM_Diagram(const std::shared_ptr<host::IDiagram>& dgm);
  void DrawBISInteractions(const std::shared_ptr<host::IDiagram>& dgm, const std::shared_ptr<host::ISymbol>& bisSym,
                           clsObjects& gets, clsObjects& writes, clsObjects& transforms);
};

}  // namespace nuvar
