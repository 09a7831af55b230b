// What the report takes from a failed run's console: the converter's message
// and the file named on the last line the run opened.
#include "batch/conversion_run.h"

#include <gtest/gtest.h>

#include "harness/console_texts.h"
#include "support/dos_literal.h"

namespace zelm::batch {
namespace {

using namespace test::console;

TEST(ReadFailure, MessageAndFileOfTheLastOpenLine) {
  const std::string checks = Banner() + WorkingLine() + ParametersHead("C:\\Z\\", "C:\\Z\\PACKETS.1\\OLD.TST");
  const std::string packet = checks + NewPacketEcho("C:\\Z\\PACKETS\\OLD", "OLD") +
                             DirectoryCheck("C:\\Z\\PACKETS", false) + DirectoryCheck("C:\\Z\\PACKETS\\OLD", false) +
                             GroupDone() + PacketStart("C:\\Z\\PACKETS.1\\OLD.TST");
  struct Case {
    const char* what;
    std::string console;
    std::string message;
    std::string file;
  };
  const Case cases[] = {
      {"a packet file that does not open", packet + ErrorBox("Нет доступа к файлу!"_dos),
       std::string("Нет доступа к файлу!"_dos), "C:\\Z\\PACKETS.1\\OLD.TST"},
      {"a marks fallback before the read error",
       packet + TestStart(true, "C:\\Z\\PACKETS.1\\OLD.3") + MarksFallback(false) +
           ErrorBox("Ошибка при чтении файла!"_dos),
       std::string("Ошибка при чтении файла!"_dos), "C:\\Z\\PACKETS.1\\OLD.3"},
      {"a new test file that cannot be written",
       packet + TestStart(true, "C:\\Z\\PACKETS.1\\OLD.3") + NewTestFile("C:\\Z\\PACKETS\\OLD\\OLD.3") +
           ErrorBox("Ошибка при записи файла!"_dos),
       std::string("Ошибка при записи файла!"_dos), "C:\\Z\\PACKETS\\OLD\\OLD.3"},
      {"a target that appeared after the checks",
       checks + NewPacketEcho("C:\\Z\\PACKETS\\OLD", "OLD") + ErrorBox("Такой файл УЖЕ есть!"_dos),
       std::string("Такой файл УЖЕ есть!"_dos), "C:\\Z\\PACKETS\\OLD\\OLD.TST"},
      {"a run-time error", packet + "Runtime error 203 at 0000:0000.\r\n", "Runtime error 203 at 0000:0000.",
       "C:\\Z\\PACKETS.1\\OLD.TST"},
      {"a finished run", packet + FinishedLine(), "", "C:\\Z\\PACKETS.1\\OLD.TST"},
  };
  for (const Case& c : cases) {
    const ConverterFailure failure = ReadFailure(c.console);
    EXPECT_EQ(failure.message, c.message) << c.what;
    EXPECT_EQ(failure.file, c.file) << c.what;
  }
}

}  // namespace
}  // namespace zelm::batch
