// A Zelm installation in a temporary tree; see zelm_tree.h.
#include "harness/zelm_tree.h"

#include <utility>

namespace zelm::test {

// Members initialize in declaration order, so tree_ and zelmDir_ must stay declared before
// program_, whose initializer uses both to install the converter.
ZelmTree::ZelmTree(std::string zelmDir)
    : zelmDir_(std::move(zelmDir)), program_(tree_.InstallProgram(zelmDir_)) {}

std::string ZelmTree::Dos(std::string_view relative) const {
  return AsciiUpper(DosPath(tree_.Path(relative)));
}

std::string ZelmTree::ZelmDos() const { return Dos(zelmDir_) + "\\"; }

std::string ZelmTree::ProgramDos() const { return DosPath(program_); }

RunResult ZelmTree::Run(const std::vector<std::string>& args,
                        std::string_view cwd, const RunOptions& options) const {
  // program_ is an absolute path below the tree's root, so `cwd` never changes which binary
  // starts.
  return RunProgram(program_, args, tree_.Path(cwd), options);
}

}  // namespace zelm::test
