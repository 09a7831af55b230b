// Faults at the host seam, below the DOS layer: the n-th host call of a kind
// (rename, remove, lock, write, flush, flushdir, open) on a path that holds
// a given text fails, so that the layer itself meets the failure, as it meets
// a full disk, a refused rename or a process out of file handles on a real
// host. Linked into the fault runner only, in place
// of the host's own calls, which it forwards to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelm::dos::host {

// Reads "host-KIND[@PATH-PART]:N[:full]" and arms the fault; false when
// malformed. KIND is rename (the new name counts), remove, lock, write or
// flush (the path the file was opened by: its temporary name for a file being
// made), flushdir (the directory) or open (which finds the process's file
// handles all taken); ":full" makes a write find the disk full instead of
// refused.
bool ArmHostFault(std::string_view text);

// One line "fired host-KIND PATH N" per host fault that struck, and with
// `counts` one line "calls host-KIND PATH COUNT" per kind and path called.
std::string HostFaultReport(bool counts);

}  // namespace zelm::dos::host
