// One Zelm installation in a temporary tree: the converter copied into its
// Zelm directory, the DOS names under which the converter sees the tree's
// paths, and runs of the converter from any directory of the tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "harness/process.h"
#include "harness/temp_tree.h"

namespace zelm::test {

class ZelmTree {
 public:
  // The converter goes to `zelmDir`/zelmconv, relative to the tree's root.
  explicit ZelmTree(std::string zelmDir = "zelm");

  TempTree& tree() { return tree_; }
  const std::string& zelmDir() const { return zelmDir_; }
  const std::string& program() const { return program_; }

  // The expanded DOS path of a tree path, as the converter prints it: the
  // DOS name with its ASCII letters in upper case.
  std::string Dos(std::string_view relative) const;
  // The Zelm directory as the converter prints it, with its backslash.
  std::string ZelmDos() const;
  // The program's own path exactly as the system reports it.
  std::string ProgramDos() const;

  // Runs the converter with `args` in the tree directory `cwd`.
  RunResult Run(const std::vector<std::string>& args, std::string_view cwd,
                const RunOptions& options = {}) const;
  RunResult Run(const std::vector<std::string>& args) const {
    return Run(args, zelmDir_);
  }

 private:
  TempTree tree_;
  std::string zelmDir_;
  std::string program_;
};

}  // namespace zelm::test
