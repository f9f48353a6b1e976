// Peak memory of a model import: generates the synthetic data set's model text
// (bench/generator.h, N = 10,000 unless given as the first argument), imports
// it once into a new encyclopedia in a temporary folder, and prints the peak
// resident set size (getrusage) after generating the text and after the
// import, so that the import's own share is visible.
//
// Exit status: 0 when the import stayed under the target, 3 when it did not,
// 1 when the import failed, 2 for a bad argument.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/generator.h"
#include "orvane/modelfile/model_file.h"
#include "orvane/testing/testing.h"

namespace {

constexpr double kTargetMiB = 200;

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  int n = 10000;
  if (argc > 2 || (argc == 2 && (n = std::atoi(argv[1])) < 1)) {
    std::fprintf(stderr, "usage: import_memory [N]   (N services, default 10000)\n");
    return 2;
  }
  try {
    bench::UseFrameworkDir();
    orvane::testing::TempDir dir;
    auto ency = orvane::testing::NewEncyclopedia(dir.File("import.ency"));
    double atStart = PeakMiB();

    std::string model = bench::GenerateModel(n);
    double afterText = PeakMiB();

    orvane::ImportStats stats = orvane::ImportModel(*ency, model, "synthetic model");
    double afterImport = PeakMiB();

    std::printf("N = %d: %ld definitions, %ld diagrams, %ld symbols imported from %.1f MiB of model text\n", n,
                stats.definitions, stats.diagrams, stats.symbols, static_cast<double>(model.size()) / (1024 * 1024));
    std::printf("peak RSS with the encyclopedia open:   %8.1f MiB\n", atStart);
    std::printf("peak RSS after generating the text:    %8.1f MiB\n", afterText);
    std::printf("peak RSS after the import:             %8.1f MiB  (import's share %.1f MiB)\n", afterImport,
                afterImport - afterText);
    bool met = afterImport < kTargetMiB;
    std::printf("target: peak < %.0f MiB: %s\n", kTargetMiB, met ? "met" : "MISSED");
    return met ? 0 : 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import_memory: %s\n", e.what());
    return 1;
  }
}
