// What the converter prints, piece by piece, as code page 866 bytes: the
// tests put these together into the whole expected output of a run. Names
// and paths handed in are code page 866 bytes too.
#pragma once

#include <string>
#include <string_view>

namespace zelm::test::console {

// The two banner lines that every run begins with.
std::string Banner();

// The help text that follows the banner; `programPath` is the program's own
// path exactly as the system reports it.
std::string Help(std::string_view programPath);

// The line that opens a conversion, behind the banner.
std::string WorkingLine();

// The framed error: head line, the message, tail line.
std::string ErrorBox(std::string_view message);

// Checks of the command line.
std::string ParametersHead(std::string_view zelmDir, std::string_view packetPath);
std::string NewPacketEcho(std::string_view newPacketDir, std::string_view name);
// One directory check; `missing` adds the creation line, `created` its end.
std::string DirectoryCheck(std::string_view directory, bool missing,
                           bool created = true);
std::string GroupDone();  // ends the checks and, later, the whole packet

// The conversion of the packet and its tests.
std::string PacketStart(std::string_view oldPacketFile);
std::string TestStart(bool first, std::string_view oldTestFile);
std::string MarksFallback(bool marksFileRead);
std::string NewTestFile(std::string_view newTestFile);
std::string NewPacketFile(std::string_view newPacketFile);
std::string FinishedLine();

}  // namespace zelm::test::console
