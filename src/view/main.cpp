// zelmview: shows what a packet, test or marks file holds, checks it, and
// compares an old packet with its converted packet. Reads only.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host_dos/host.h"
#include "host_dos/host_dos.h"
#include "view/output.h"
#include "view/view_program.h"

int main(int argc, char** argv) {
  zelm::dos::InstallMemoryHandler();
  zelm::dos::host::StartProcess();
  zelm::dos::HostDosConfig config = zelm::dos::HostDos::ForProcess(argc, argv);
  // It converts nothing, so it neither waits for a conversion nor holds one up.
  config.lockProgramDirectory = false;
  zelm::dos::HostDos host(std::move(config));
  zelm::dos::Install(host);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  int code;
  // Output is the buffer, written in pieces of 64 KiB: the C library's own
  // buffer in between would only cut each piece into several writes.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  {
    zelm::view::Output out(stdout);
    zelm::view::Output errors(stderr);
    code = zelm::view::RunView(arguments, out, errors);
    out.Flush();
    // Output that did not all go out is no success. A reader that went away
    // (`zelmview ... | head`) knows that; any other failure is said.
    if (!out.good()) {
      code = std::max(code, 1);
      if (!out.ReaderGone()) errors << "zelmview: не удалось записать вывод\n";
    }
  }
  return code;
}
