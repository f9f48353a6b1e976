// Forwarding bases for the tool's application and encyclopedia: every member
// goes to the wrapped object, so that a test double overrides just the one
// member it needs (to see what the add-in sends, or to make a member fail).
#pragma once

#include <memory>
#include <string>

#include "host/object_model.h"

namespace host {

class EncyclopediaWrapper : public IEncyclopedia {
 public:
  explicit EncyclopediaWrapper(std::shared_ptr<IEncyclopedia> target) : target_(std::move(target)) {}
  std::shared_ptr<IObjectList> GetFilteredDefinitions(const std::string& n, Long t) override {
    return target_->GetFilteredDefinitions(n, t);
  }
  std::shared_ptr<IObjectList> GetFilteredDiagrams(const std::string& n, Long t) override {
    return target_->GetFilteredDiagrams(n, t);
  }
  std::shared_ptr<IDefinition> CreateDefinition(const std::string& n, Long t) override {
    return target_->CreateDefinition(n, t);
  }
  std::shared_ptr<IDiagram> CreateDiagram(const std::string& n, Long t) override { return target_->CreateDiagram(n, t); }
  std::shared_ptr<IDefinition> GetDefinitionById(const Variant& id) override { return target_->GetDefinitionById(id); }
  std::shared_ptr<IDiagram> GetDiagramById(const Variant& id) override { return target_->GetDiagramById(id); }
  std::shared_ptr<IDiagram> GetCurrentDiagram() override { return target_->GetCurrentDiagram(); }
  bool OpenObjectsAsReadOnly() override { return target_->OpenObjectsAsReadOnly(); }
  void OpenObjectsAsReadOnly(bool v) override { target_->OpenObjectsAsReadOnly(v); }
  std::shared_ptr<IMetaModel> MetaModel() override { return target_->MetaModel(); }
  std::string FullName() override { return target_->FullName(); }
  bool SetXML(const std::string& p, bool m, bool r) override { return target_->SetXML(p, m, r); }
  void ExecuteReportString(std::string& xml, const std::string& q) override { target_->ExecuteReportString(xml, q); }

 protected:
  std::shared_ptr<IEncyclopedia> target_;
};

class ApplicationWrapper : public IApplication {
 public:
  explicit ApplicationWrapper(std::shared_ptr<IApplication> target) : target_(std::move(target)) {}
  std::shared_ptr<IOrvImf> Interface(const std::string& name) override { return target_->Interface(name); }
  std::shared_ptr<IEncyclopedia> Encyclopedia() override { return target_->Encyclopedia(); }
  void WriteStatusLine(const std::string& text) override { target_->WriteStatusLine(text); }
  std::string GetExePath() override { return target_->GetExePath(); }
  void OpenEncyclopediaUsingDisplayName(const std::string& name) override {
    target_->OpenEncyclopediaUsingDisplayName(name);
  }

 protected:
  std::shared_ptr<IApplication> target_;
};

// The application with another encyclopedia in place of its own (a wrapper
// that a test double made).
class ApplicationWithEncyclopedia final : public ApplicationWrapper {
 public:
  ApplicationWithEncyclopedia(std::shared_ptr<IApplication> app, std::shared_ptr<IEncyclopedia> ency)
      : ApplicationWrapper(std::move(app)), ency_(std::move(ency)) {}
  std::shared_ptr<IEncyclopedia> Encyclopedia() override { return ency_; }

 private:
  std::shared_ptr<IEncyclopedia> ency_;
};

}  // namespace host
