// The choice of store by location, and copying between stores.
#include "orvane/store/postgres.h"
#include "orvane/store/postgres_store.h"

namespace orvane {

bool IsDatabaseLocation(const std::string& location) { return pg::IsUri(location); }

std::unique_ptr<Store> CreateStore(const std::string& location) {
  return IsDatabaseLocation(location) ? CreatePostgresStore(location) : CreateSqliteStore(location);
}

std::unique_ptr<Store> OpenStore(const std::string& location, const StoreOptions& options) {
  return IsDatabaseLocation(location) ? OpenPostgresStore(location, options) : OpenSqliteStore(location, options);
}

CopyStats CopyStore(Store& src, Store& dst) {
  CopyStats stats;
  src.Refresh();
  StoreTransaction tx(dst);
  if (!dst.AllObjects().empty()) throw StoreError(SQLITE_CONSTRAINT, "the target holds objects already");
  const std::vector<ObjectRow> objects = src.AllObjects();
  // Objects first (symbols and lists refer to them), then what hangs on them.
  for (const ObjectRow& o : objects) dst.InsertObjectAt(o);
  for (const ObjectRow& o : objects) {
    if (o.cls == 2) {
      if (auto s = src.GetSymbol(o.ddid)) dst.InsertSymbol(o.ddid, *s);
    }
    for (auto& [name, value] : src.Properties(o.ddid)) dst.SetProperty(o.ddid, name, value);
    for (auto& [prop, targets] : src.Lists(o.ddid)) dst.InsertList(o.ddid, prop, targets);
    for (auto& [number, value] : src.Fields(o.ddid)) dst.SetField(o.ddid, number, value);
  }
  for (const std::string& name : src.Files()) {
    if (auto content = src.ReadFile(name)) dst.WriteFile(name, *content);
    ++stats.files;
  }
  for (const std::string& key : src.MetaKeys())
    if (auto value = src.GetMeta(key)) dst.SetMeta(key, *value);
  // The ddids of objects the source deleted are not given again in the copy.
  dst.KeepDdidsAbove(src.LastDdid());
  tx.Commit();
  dst.WroteInBulk();
  stats.objects = static_cast<long>(objects.size());
  return stats;
}

}  // namespace orvane
