// Upper-casing of single characters. `UpCase` is the standard operation that
// every caller uses: it folds only a..z until `InstallUpCase` puts
// `UpCaseChar`, which knows the letters of code page 866, in its place.
#pragma once

namespace zelm {

// The code page 866 capital of a letter; other bytes unchanged.
unsigned char UpCaseChar(unsigned char character);

// Start-up step: from now on `UpCase` is `UpCaseChar`, to the end of the run.
void InstallUpCase();

// The process's single-character upper-casing.
char UpCase(char character);

}  // namespace zelm
