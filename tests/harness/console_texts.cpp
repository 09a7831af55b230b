// The converter's console texts; see console_texts.h.
#include "harness/console_texts.h"

#include "support/dos_literal.h"

namespace zelm::test::console {

namespace {

// A text joined from pieces holds at most 255 bytes.
std::string Joined(std::string text) {
  // One character is one byte in these texts, so the cut can't split a character. A text of 300
  // bytes keeps its first 255.
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string Framed(std::string_view leadIn, char run, std::string_view title,
                   std::string_view leadOut) {
  // Parentheses are needed: braces would build a string of two characters instead of a run of 20.
  const std::string runText(20, run);
  return std::string(leadIn) + runText + std::string(title) + runText +
         std::string(leadOut);
}

}  // namespace

// With tab stops every eight columns, two tabs lead to column 16 and the four backspaces return to
// column 12, where the text starts.
std::string Banner() {
  return std::string(
             "\r\n\t\t\b\b\b\bКонвертор файлов формата {2.0x} в формат {2.10 beta 2}"_dos) +
         std::string("\r\n\t\t\b\b\b\bВерсия 1.0"_dos);
}

std::string Help(std::string_view programPath) {
  // Adjacent literals are joined before the suffix applies, so the one _dos at the end covers all
  // these lines.
  std::string out = Joined(std::string(
      "\r\n\t\t\t\t\b\b\b\b\bСправка: README проекта\r\n\r\n"
      "  Эта программа предназначена для конвертации файлов пакетов тестов и файлов\r\n"
      "тестов из формата, используемого программами пакета \"ZELMORA\" версий:\r\n"
      " ■ 2.00 beta 2\r\n"
      " ■ 2.01 beta 3\r\n"
      " ■ 2.02 beta 1\r\n"_dos));
  // Appended outside Joined: the 255-byte limit holds for single pieces, not for the help as a
  // whole.
  out += "в файлы соответствующего формата, используемого программами пакета  \r\n"
         "\"ZELMORA\" версии 2.10 beta 2\r\n\r\n"
         "  Формат вызова:\r\n"_dos;
  // The fixed parts take 42 bytes, so a path of up to 213 bytes fits. A longer one pushes the end
  // of the line, its line break first, past the limit.
  out += Joined("    " + std::string(programPath) +
                " <OldFilesName>[.TST] [NewFilesName]\r\n");
  out += " <OldFilesName>[.TST] = имя файла пакета тестов (абсолютное или относитель-\r\n"
         "ное) формата {2.0x} (расширение .TST указывать необязательно)\r\n"
         " [NewFilesName]       = имя создаваемых файлов формата {2.10 beta 2} (при отсут-"_dos;
  // Continues the word that the previous piece breaks off at the hyphen, with no line break
  // between them.
  out += "ствии параметра принимается равным <OldFilesName>)\r\n\r\n"_dos;
  out += "\t\t!!!  П О М Н И Т Е  !!!\r\n"
         "1. Конвертор должен находится в каталоге пакета Zelm.\r\n"
         "2. Файлы формата {2.0x} должны находится в подкаталогах PACKETS.n пакета Zelm,\r\n"
         "  где n=1,2,3 - номер формы теста (вопросов)\r\n"_dos;
  return out;
}

std::string WorkingLine() {
  return Framed("\r\n\r\n", '=', " РАБОТАЕМ "_dos, "\r\n");
}

// The tail's own lead-in ends the message line, so `message` is passed without a closing line
// break.
std::string ErrorBox(std::string_view message) {
  return Framed("\r\n", '-', " !ОШИБКА! "_dos, "\r\n") + std::string(message) +
         Framed("\r\n", '=', " НЕ ЗАКОНЧИЛИ "_dos, "\r\n");
}

// The last line stays open behind the path. The piece that follows starts with a carriage return
// and writes ">" over the "?" in the first column, marking the step as done.
std::string ParametersHead(std::string_view zelmDir, std::string_view packetPath) {
  return std::string("\tОбработка параметров командной строки... \r\n> Каталог Zelm: "_dos) +
         std::string(zelmDir) + "\r\n" +
         std::string("? Задан файл пакета тестов: "_dos) + std::string(packetPath);
}

// `name` comes without its extension, which is added here.
std::string NewPacketEcho(std::string_view newPacketDir, std::string_view name) {
  return std::string("\r>\r\n? Задан новый файл пакета: "_dos) +
         std::string(newPacketDir) + "\\" + std::string(name) + ".TST";
}

// `created` matters only when `missing` is true. If it is false then, the text stops after the
// creation line, without the end mark.
std::string DirectoryCheck(std::string_view directory, bool missing,
                           bool created) {
  std::string out = std::string("\r>\r\n? Проверка каталога: "_dos) +
                    std::string(directory);
  if (missing) {
    out += "\r\n ? Каталог отсутствует. Создаем... "_dos;
    if (created) out += " ...Создан!\r >"_dos;
  }
  return out;
}

// Closes a line whose "?" stands in the first column, then starts the end mark six tabs in.
std::string GroupDone() { return std::string("\r>\r\n\t\t\t\t\t\t...Завершена "_dos); }

std::string PacketStart(std::string_view oldPacketFile) {
  return std::string("\r\n\tОбработка данных из файла пакета тестов...\r\n? Файл пакета тестов: "_dos) +
         std::string(oldPacketFile);
}

std::string TestStart(bool first, std::string_view oldTestFile) {
  // The line before the first test is the packet's, with its "?" in the first column. Later tests
  // follow a test's line, where the mark is one column further in, hence the extra blank.
  return std::string(first ? "\r>" : "\r >") +
         std::string("\r\n ? Файл теста: "_dos) + std::string(oldTestFile);
}

std::string MarksFallback(bool marksFileRead) {
  // Success is reported on the same line behind a tab, while a missing marks file gets a line of
  // its own.
  return std::string("\r\n  ? Нет оценок, читаем из MARKS.ZL..."_dos) +
         std::string(marksFileRead ? "\t  ...Завершено"_dos
                                   : "\r\n  > Нет MARKS.ZL, оценки будут пустые"_dos);
}

std::string NewTestFile(std::string_view newTestFile) {
  return std::string("\r >\r\n ? Новый файл теста: "_dos) + std::string(newTestFile);
}

std::string NewPacketFile(std::string_view newPacketFile) {
  // Marks the last test's line as done in the second column, then goes back to the first column
  // for the packet's line, which is where GroupDone puts its mark.
  return std::string("\r >\r\n? Новый файл пакета тестов: "_dos) +
         std::string(newPacketFile);
}

std::string FinishedLine() {
  return Framed("\r\n", '=', " ЗАКОНЧИЛИ "_dos, "\r\n\r\n");
}

}  // namespace zelm::test::console
