// zelm_read_back: only the read-back that zelmbatch makes after each
// conversion, for every packet that a batch converted in a Zelm directory:
// each PACKETS.1/NAME.TST held against PACKETS/NAME/NAME.TST, with the Zelm
// directory's MARKS.ZL, in one process as the batch makes it. The benchmark
// times it beside the batch: its share of the batch's time.
//
//   zelm_read_back ZELM     prints the packets read back; exit code 1 when
//                           one differs (its first difference on stderr)
#include <cstdio>
#include <filesystem>
#include <string>

#include "batch/read_back.h"
#include "dos/dos_wrapper.h"
#include "host_dos/host_dos.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelm_read_back ZELM\n");
    return 2;
  }
  const fs::path zelm = fs::weakly_canonical(fs::absolute(argv[1]));
  zelm::dos::HostDos host(zelm::dos::HostDos::ForProcess(0, nullptr));
  const zelm::dos::ScopedDos installed(host);
  const std::string zelmDos = host.HostToDos(zelm.string());
  int packets = 0;
  int status = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(zelm / "PACKETS.1")) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with(".TST")) continue;
    const std::string name = file.substr(0, file.size() - 4);
    zelm::batch::ReadBackFiles files;
    files.oldShown = "PACKETS.1/" + file;
    files.oldDos = zelmDos + "\\PACKETS.1\\" + file;
    files.newShown = "PACKETS/" + name + "/" + file;
    files.newDos = zelmDos + "\\PACKETS\\" + name + "\\" + file;
    files.marksShown = "MARKS.ZL";
    files.marksDos = zelmDos + "\\MARKS.ZL";
    if (const std::string difference = zelm::batch::FirstDifference(files); !difference.empty()) {
      std::fprintf(stderr, "zelm_read_back: %s\n", difference.c_str());
      status = 1;
    }
    ++packets;
  }
  std::printf("%d\n", packets);
  return status;
}
