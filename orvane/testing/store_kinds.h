// Suites that hold for both stores: a fixture derives from StoreTest and is
// instantiated with NUVAR_BOTH_STORES(Fixture); its tests then run once on an
// encyclopedia file and once on a database of the test server, named
// .../Sqlite and .../Postgres.
#pragma once

#include <gtest/gtest.h>

#include "orvane/testing/testing.h"

namespace orvane::testing {

class StoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  StoreKind kind() const { return GetParam(); }
  bool postgres() const { return GetParam() == StoreKind::kPostgres; }
};

inline std::string KindParamName(const ::testing::TestParamInfo<StoreKind>& info) { return KindName(info.param); }

}  // namespace orvane::testing

#define NUVAR_BOTH_STORES(Fixture)                                                                   \
  INSTANTIATE_TEST_SUITE_P(, Fixture, ::testing::ValuesIn(::orvane::testing::kStoreKinds), \
                           ::orvane::testing::KindParamName)

namespace orvane::testing {
// Test names and failure messages show the store by its name.
inline void PrintTo(StoreKind k, std::ostream* os) { *os << KindName(k); }
}  // namespace orvane::testing
