// How a host DOS is laid over the host: which host directory each drive is,
// the current drive and directories, the program's name and arguments.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zelm::dos {

struct HostDosConfig {
  // Drive letter ('A'..'Z') to the host directory that is its root.
  std::map<char, std::string> drives;
  char currentDrive = 'C';
  // Current directory of a drive in DOS form, without drive and leading
  // backslash ("WORK\SUB"); a drive not listed starts at its root.
  std::map<char, std::string> currentDirectories;
  // The program's arguments, without the program name, as the host gave them.
  std::vector<std::string> arguments;
  // The name by which the program was started (argv[0]); empty when none.
  std::string programName;
};

}  // namespace zelm::dos
