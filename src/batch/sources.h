// Packets from a source anywhere (a CD, a read-only copy): converted from a
// private writable copy inside the Zelm directory, made and removed under
// the directory's lock, so that the source is never written.
#pragma once

#include <string>
#include <vector>

#include "batch/plan.h"
#include "host_dos/host_dos.h"

namespace zelm::batch {

// Whether a directory's name is the private copy's (skipped by every walk).
bool IsCopyDirectory(const std::string& name);

// The old Zelm directory of the sources' packets (the one that holds their
// PACKETS.n directories) when exactly one of them holds a MARKS.ZL; else empty.
std::string SourceMarksDirectory(const dos::HostDos& host, const std::vector<Candidate>& packets);
// The directories that hold the PACKETS.n directories of the sources'
// packets, where SourceMarksDirectory looks for a MARKS.ZL, in byte order.
std::vector<std::string> SourceDirectories(const std::vector<Candidate>& packets);

// Whether a directory lies on a file system mounted read-only (a CD): no
// Zelm directory, whoever runs the batch. False where the host cannot tell.
bool OnReadOnlyFileSystem(const std::string& directory);

// Where the copy of a packet file lies: in a directory that names its form.
std::string CopyPacketPath(const Places& places, int form, const std::string& packetHost);

// Makes the copy of a packet and its test files, each writable; false with a
// message when it cannot be made (nothing of it is left then).
bool MakeCopy(const Places& places, const PlannedPacket& packet, std::string& message);
// Whether a copy is there: one that a batch killed before left, when no
// conversion runs. Under the Zelm directory's lock RemoveCopy removes it.
bool HasCopy(const Places& places);
void RemoveCopy(const Places& places);

// A file that the converter named in the copy, as the report names it: in
// the packet's own directory.
std::string ShownFromCopy(const PlannedPacket& packet, const std::string& shown);

}  // namespace zelm::batch
