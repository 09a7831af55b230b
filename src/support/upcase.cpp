// Upper-casing of single characters, standard and code page 866.
#include "support/upcase.h"

#include "encoding/codepage.h"

namespace zelm {

namespace {

unsigned char AsciiUpCase(unsigned char character) {
  return static_cast<unsigned char>(codepage::AsciiUpper(static_cast<char>(character)));
}

using UpCase = unsigned char (*)(unsigned char);
// Each thread has its own pointer, set to AsciiUpCase before any code runs in it, so UpCase can be
// called ahead of InstallUpCase. Installing changes the pointer of the calling thread alone.
constinit thread_local UpCase upCaseInForce = AsciiUpCase;

}  // namespace

unsigned char UpCaseChar(unsigned char character) { return codepage::UpperCase(character); }

void InstallUpCase() { upCaseInForce = UpCaseChar; }

char UpCase(char character) {
  return static_cast<char>(upCaseInForce(static_cast<unsigned char>(character)));
}

}  // namespace zelm
