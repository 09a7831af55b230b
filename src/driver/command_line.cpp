// The first half of a run: command line, packet location, target directories.
#include "driver/command_line.h"

#include <string>

#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/packet_checks.h"
#include "driver/run_outcome.h"
#include "driver/texts.h"
#include "model/conversion_rules.h"
#include "model/test_entry.h"
#include "dos/dos.h"
#include "support/dos_literal.h"
#include "support/paths.h"
#include "support/text_module.h"
#include "support/version.h"

namespace zelm {

// Turns the command tail into the state the rest of a run starts from: where the program lives,
// which old packet to read, its form number and the base path of the new packet.
// ProcessCommandLine drives it in one pass, printing each finding as it goes and stopping through
// FatalError at the first problem. Help and version requests end the process before any path is
// looked at. The results stay in thread_local variables, so another thread sees only its own
// initial values. Target directories are made last, once every check has passed.
thread_local OptionalString ProgramDirectory;
thread_local Text NewPacketName;
thread_local OptionalString NewPacketBase;
constinit thread_local std::uint16_t FormNumber = 0;
constinit thread_local bool AfterFirstTest = false;

namespace {

// Word `index` (1-based) of the command tail; words are separated by runs of
// characters 0..32. Empty when there is none.
Text Parameter(int index) {
  // Each call reads and splits the tail anew. For the tail " A.TST  B" and index 2, the first
  // round stops behind "A.TST", the second skips two blanks and returns "B".
  const std::string tail = dos::System().CommandTail();
  // The cast matters where char is signed: code page 866 letters from 128 up would be negative
  // there and count as separators.
  const auto separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t i = 0;
  for (int word = 1;; ++word) {
    while (i < tail.size() && separator(tail[i])) ++i;
    const std::size_t start = i;
    while (i < tail.size() && !separator(tail[i])) ++i;
    // No characters after the separators means the tail has ended before word `index`.
    if (start == i) return {};
    if (word == index) return Text(std::string_view(tail).substr(start, i - start));
  }
}

// Reports the directory, and makes it when no entry of that name exists.
void CheckDirectory(const Text& directory) {
  ConsoleWrite("\r>\r\n? Проверка каталога: "_dos);
  ConsoleWrite(directory);
  NoteFile(directory);
  if (EntryExists(directory, EntriesMask)) return;
  ConsoleWrite("\r\n ? Каталог отсутствует. Создаем... "_dos);
  if (!EnsureDirectory(directory)) FatalError("Не создан!"_dos);
  ConsoleWrite(" ...Создан!\r >"_dos);
}

// "zelmconv 1.0.0" and a line end, alone: no banner, nothing touched.
[[noreturn]] void ShowVersion() {
  ConsoleWrite(Text("zelmconv ") + kVersion + "\n");
  dos::ExitProgram(0);
}

}  // namespace

// Returns only when no help is wanted; otherwise it prints the usage and ends the process with
// code 0, so the caller needs no help branch of its own.
void ShowBanner(bool helpWanted) {
  ConsoleWrite("\r\n\t\t\b\b\b\bКонвертор файлов формата {2.0x} в формат {2.10 beta 2}"_dos);
  ConsoleWrite(Text("\r\n\t\t\b\b\b\b") + AuthorLine.view());
  if (!helpWanted) {
    ConsoleWrite(FramedLine("\r\n\r\n", '=', " РАБОТАЕМ "_dos, "\r\n"));
    return;
  }
  ConsoleWrite(Text("\r\n\t\t\t\t\b\b\b\b\b") + ContactLine.view() + "\r\n\r\n" +
               "  Эта программа предназначена для конвертации файлов пакетов тестов и файлов\r\n"_dos +
               "тестов из формата, используемого программами пакета \"ZELMORA\" версий:\r\n"_dos +
               " ■ 2.00 beta 2\r\n"_dos + " ■ 2.01 beta 3\r\n"_dos + " ■ 2.02 beta 1\r\n"_dos);
  ConsoleWrite(
      "в файлы соответствующего формата, используемого программами пакета  \r\n"
      "\"ZELMORA\" версии 2.10 beta 2\r\n\r\n  Формат вызова:\r\n"_dos);
  ConsoleWrite(Text("    ") + dos::System().ProgramPath() + " <OldFilesName>[.TST] [NewFilesName]\r\n");
  ConsoleWrite(
      " <OldFilesName>[.TST] = имя файла пакета тестов (абсолютное или относитель-\r\n"
      "ное) формата {2.0x} (расширение .TST указывать необязательно)\r\n"
      " [NewFilesName]       = имя создаваемых файлов формата {2.10 beta 2} (при отсут-"_dos);
  ConsoleWrite("ствии параметра принимается равным <OldFilesName>)\r\n\r\n"_dos);
  ConsoleWrite(
      "\t\t!!!  П О М Н И Т Е  !!!\r\n"
      "1. Конвертор должен находится в каталоге пакета Zelm.\r\n"
      "2. Файлы формата {2.0x} должны находится в подкаталогах PACKETS.n пакета Zelm,\r\n"
      "  где n=1,2,3 - номер формы теста (вопросов)\r\n"_dos);
  dos::ExitProgram(0);
}

// The old value is freed before packetPath is read, so packetPath must not be a view into
// OldPacketBase.
void SetOldPacketBase(std::string_view packetPath) {
  FreeOptional(OldPacketBase);
  OldPacketBase = MakeOptionalString(PathPart(packetPath, PathDirectory | PathName));
}

// One variable, packetPath, holds in turn the source file, the source directory and the target
// directory, so the order of the steps matters.
void ProcessCommandLine() {
  Text packetPath = Parameter(1);
  if (packetPath == "--version") ShowVersion();
  // The habits of a command on the host ask for the help text too; a packet
  // of such a name cannot be given by that name.
  const bool hostHelp = packetPath == "--help" || packetPath == "-h";
  ShowBanner(hostHelp || packetPath.empty() || packetPath == "/?" || packetPath.Contains("?") ||
             packetPath.Contains("*"));

  packetPath = ExpandPath(packetPath);
  ProgramDirectory = MakeOptionalString(ExpandPath(PathPart(dos::System().ProgramPath(), PathDirectory)));
  ConsoleWrite("\tОбработка параметров командной строки... \r\n> Каталог Zelm: "_dos);
  ConsoleWrite(ProgramDirectory.view());
  ConsoleWrite("\r\n");
  ConsoleWrite("? Задан файл пакета тестов: "_dos);
  ConsoleWrite(packetPath);

  // Taken before ".TST" is appended, so that only an extension the user typed is checked.
  const Text extension = PathPart(packetPath, PathExtension);
  if (extension.empty()) {
    packetPath += ".TST";
    ConsoleWrite(".TST");
  }
  NoteFile(packetPath);
  if (!extension.empty())
    if (const Text problem = ExtensionProblem(extension); !problem.empty()) FatalError(problem);
  // The file looked for is the one the run opens: name and extension cut to 8.3.
  if (!EntryExists(PathPart(packetPath, PathDirectory | PathName | PathExtension), FilesMask))
    FatalError(kPacketNotFound);
  if (const Text problem = LocationProblem(packetPath, ProgramDirectory.view()); !problem.empty())
    FatalError(problem);
  // Has to come before packetPath is cut down to its directory; the base also supplies the default
  // name of the new packet below.
  SetOldPacketBase(packetPath);

  packetPath = PathPart(packetPath, PathDirectory);
  // Drops the closing backslash, so that "C:\ZELM\PACKETS.2\" ends in the name PACKETS.2, whose
  // extension gives the form. With the backslash left on, the last name would be empty and have no
  // extension.
  packetPath.Truncate(packetPath.size() - 1);
  const Text form = PathPart(packetPath, PathExtension);
  if (const Text problem = FormProblem(form); !problem.empty()) FatalError(problem);
  FormNumber = static_cast<std::uint16_t>(QuestionForm(form));

  // The cut comes before the tests, so a dot or wildcard beyond kDosNameLength is simply lost. One
  // within it discards the whole word: "NEW.TST" is not shortened to NEW but replaced by the old
  // packet's name.
  NewPacketName = Text(Parameter(2).view().substr(0, kDosNameLength));
  if (NewPacketName.empty() || NewPacketName.Contains("?") || NewPacketName.Contains("*") ||
      NewPacketName.Contains("."))
    NewPacketName = PathPart(OldPacketBase.view(), PathName);

  packetPath = ExpandPath(Text(ProgramDirectory.view()) + "PACKETS\\" + NewPacketName);
  ConsoleWrite("\r>\r\n? Задан новый файл пакета: "_dos);
  ConsoleWrite(packetPath);
  ConsoleWrite("\\");
  ConsoleWrite(PathPart(ExpandPath(NewPacketName), PathName));
  ConsoleWrite(".TST");
  NoteFile(packetPath + "\\" + PathPart(ExpandPath(NewPacketName), PathName) + ".TST");
  // Tested before CheckDirectory makes anything, so a refused target leaves no new directory
  // behind.
  if (EntryExists(packetPath + "\\" + NewPacketName + ".TST", FilesMask)) FatalError(kTargetExists);
  NewPacketBase = MakeOptionalString(packetPath + "\\" + NewPacketName);

  // The parent goes first, because DOS makes one directory at a time and fails with error 3 when
  // the parent is missing.
  packetPath = Text(ProgramDirectory.view()) + "PACKETS";
  CheckDirectory(packetPath);
  packetPath = ExpandPath(packetPath + "\\" + NewPacketName);
  CheckDirectory(packetPath);
  ConsoleWrite("\r>\r\n\t\t\t\t\t\t...Завершена "_dos);
}

}  // namespace zelm
