// Everything the converter prints, and the error box that ends a failed run.
#include "driver/console.h"

#include "driver/run_outcome.h"
#include "driver/texts.h"
#include "dos/dos.h"
#include "support/dos_literal.h"
#include "support/text_module.h"

namespace zelm {

thread_local OptionalString AuthorLine;
thread_local OptionalString ContactLine;

void ConsoleWrite(std::string_view text) { dos::System().WriteStandardOutput(text); }

Text FramedLine(std::string_view leadIn, char character, std::string_view title, std::string_view leadOut) {
  const Text run = CharRun(character, 20);
  return Text(leadIn) + run + title + run + leadOut;
}

void FatalError(std::string_view message) {
  ConsoleWrite(FramedLine("\r\n", '-', " !ОШИБКА! "_dos, "\r\n"));
  ConsoleWrite(message);
  ConsoleWrite(FramedLine("\r\n", '=', " НЕ ЗАКОНЧИЛИ "_dos, "\r\n"));
  NoteStop(message);
  // A failed run is not a success: exit code 1, where the old program gave 0.
  dos::ExitProgram(1);
}

void InitBannerTexts() {
  AuthorLine = MakeOptionalString("Версия 1.0"_dos);
  ContactLine = MakeOptionalString("Справка: README проекта"_dos);
}

}  // namespace zelm
