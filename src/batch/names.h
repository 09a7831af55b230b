// Names of zelmbatch's own: --name OLDPATH=NEWNAME checked and matched to
// its packet, a packet whose name another has recognised where it was
// converted before under another name, and the command that names it.
#pragma once

#include <string>
#include <vector>

#include "batch/plan.h"

namespace zelm::batch {

struct NameGiven {
  std::string oldPath;  // as typed (UTF-8)
  std::string newName;  // code page 866, ASCII letters in capitals
  bool used = false;
};

// Why no DOS or Windows could hold `name` (code page 866) as a packet's
// directory in PACKETS, or the DOS layer find it there: "|", a character
// that no DOS or Windows name holds, or the name of a device; "" when it can.
std::string PlacedNameRule(const std::string& name);

// Splits OLDPATH=NEWNAME and checks NEWNAME as zelmconv would take it;
// false with the rule it breaks.
bool ParseName(const std::string& argument, NameGiven& name, std::string& message);

// Gives each packet the name given for it. False with a message for an
// OLDPATH that names no packet, or a packet named twice.
bool ApplyNames(const Places& places, std::vector<NameGiven>& names, std::vector<Candidate>& packets,
                std::string& message);

// For each packet refused because another of the run has its name, or whose
// PACKETS/NAME/NAME.TST holds another packet (refused then, --replace or
// not): skipped when some PACKETS/X/X.TST holds everything of it but its
// name, else given the command that converts it under a free name.
// `arguments` is the batch's command line as typed.
void ResolveSharedNames(const Places& places, Plan& plan, const std::vector<std::string>& arguments);

// A word as the host's shell reads it back, quoted where it must be: a
// POSIX shell, or on Windows cmd. For a POSIX shell a word with control
// characters or bytes that are not UTF-8 in bash's $'...' form, those
// spelled \xNN, so that the report shows none of them raw.
std::string ShellWord(const std::string& word);

}  // namespace zelm::batch
