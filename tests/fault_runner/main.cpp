// zelm_fault_runner: the converter itself on a DOS that fails chosen calls,
// for the hardening tests. Not installed; zelmconv never contains it.
//
//   zelm_fault_runner [--count] [FAULT]... -- [PARAMETER]...
//
// FAULT is KIND[@NAME-END]:N[:error=CODE|:short=BYTES]: the N-th call of
// KIND (create, open, read, write, seek, close, mkdir, find) on a name that
// ends in NAME-END fails with DOS error CODE (default 5), or, for a write,
// takes only BYTES bytes (at most one less than it was given) and reports no
// error. A FAULT "host-KIND[@PATH-PART]:N[:full]" strikes below the DOS
// layer instead, at the host seam (see fault_host.h). The parameters behind
// "--" are the converter's own. When the run ends, standard error gets a line
// "fired KIND NAME N" for each fault that struck and, with --count, a line
// "calls KIND NAME COUNT" for every kind and name that was called.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/program.h"
#include "fault_runner/fault_dos.h"
#include "fault_runner/fault_host.h"
#include "host_dos/host_dos.h"

namespace {

bool printCounts = false;

void Report(const zelm::dos::FaultDos& dos) {
  const std::string report =
      dos.Fired() + (printCounts ? dos.Counts() : std::string()) + zelm::dos::host::HostFaultReport(printCounts);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--count] [KIND[@NAME-END]:N[:error=CODE|:short=BYTES] | host-KIND[@PATH-PART]:N[:full]]..."
               " -- [PARAMETER]...\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<zelm::dos::Fault> faults;
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "--count") {
      printCounts = true;
    } else if (zelm::dos::host::ArmHostFault(argv[i])) {
      // armed below the DOS layer
    } else if (const auto fault = zelm::dos::ParseFault(argv[i])) {
      faults.push_back(*fault);
    } else {
      return Usage(argv[0]);
    }
  }
  if (i == argc) return Usage(argv[0]);
  // The converter sees its own name and the parameters behind "--".
  std::vector<char*> parameters = {argv[0]};
  parameters.insert(parameters.end(), argv + i + 1, argv + argc);
  parameters.push_back(nullptr);

  zelm::dos::host::StartProcess();
  zelm::dos::HostDosConfig config =
      zelm::dos::HostDos::ForProcess(static_cast<int>(parameters.size() - 1), parameters.data());
  config.lockWait = zelm::kLockWait;
  zelm::dos::HostDos host(std::move(config));
  zelm::dos::FaultDos dos(host, std::move(faults));
  dos.OnExit(Report);
  zelm::dos::Install(dos);
  zelm::RunConverter();
}
