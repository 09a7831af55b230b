// zelmview: shows what a packet, test or marks file holds, checks it, and
// compares an old packet with its converted packet. Reads only.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host_dos.h"
#include "view/output.h"
#include "view/view_program.h"

int main(int argc, char** argv) {
  zelm::dos::HostDos host(zelm::dos::HostDos::ForProcess(argc, argv));
  zelm::dos::Install(host);
  zelm::dos::InstallMemoryHandler();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  int code;
  {
    zelm::view::Output out(stdout);
    zelm::view::Output errors(stderr);
    code = zelm::view::RunView(arguments, out, errors);
  }
  return code;
}
