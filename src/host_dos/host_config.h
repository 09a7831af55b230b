// How a host DOS is laid over the host: which host directory each drive is,
// the current drive and directories, the program's name and arguments, the
// lock of the program's directory.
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
  // Host directories that the host itself gave by name (the program's own,
  // the working directory): they and every directory on their way resolve
  // to themselves, never to a name that differs only in letter case.
  std::vector<std::string> ownDirectories;
  // Whether the run holds the lock of its program's directory (one
  // conversion at a time in one Zelm directory) from its first call on the
  // file system.
  bool lockProgramDirectory = false;
  // What a run that finds the lock held by another says once on the error
  // console before it waits for it: code page 866 bytes, shown in UTF-8 on
  // a terminal; nothing when empty. The program sets it: the words are its
  // own.
  std::string lockWait;
  // Whether closed files wait under their temporary names until the run
  // commits them all at once (HostDos::CommitNames), where the host does
  // not write each name through at the close (host::NamesAtClose);
  // otherwise each takes its name, flushed, at its close.
  bool namesWait = false;
};

}  // namespace zelm::dos
