// The places zelmbatch refuses before it plans (a share or a volume on no
// drive letter, named with the fix), and the Zelm directory it takes when it
// was double-clicked: its own, when PACKETS.1, .2 or .3 is there.
#include "batch/places.h"

#include <gtest/gtest.h>

#include "harness/temp_tree.h"

namespace zelm::batch {
namespace {

using test::TempTree;

// An empty refusal means the place is accepted. The servers and volumes named here need not exist:
// the answer has to come from the text of the path.
TEST(BatchPlaces, APlaceOnNoDriveIsRefusedWithTheDriveLetterThatMends) {
  // For a share, the command takes the server and the share name, and what follows them goes
  // behind Z:\, so the share itself becomes plain Z:\. The forms with ? or . and UNC, in either
  // letter case, are shown as given but lose that prefix in the command. A volume has no share to
  // map, so its refusal gives no command.
  const struct {
    const char* host;
    const char* refusal;
  } cases[] = {
      {"C:/Zelm", ""},
      {"/home/a/zelm", ""},
      {"//?/C:/Zelm", ""},
      {"//server/share/Zelm",
       "\\\\server\\share\\Zelm лежит в сетевой папке без буквы диска, а конвертер называет файлы только с буквой; "
       "дайте папке букву командой net use Z: \\\\server\\share и укажите путь Z:\\Zelm"},
      {"//server/share",
       "\\\\server\\share лежит в сетевой папке без буквы диска, а конвертер называет файлы только с буквой; "
       "дайте папке букву командой net use Z: \\\\server\\share и укажите путь Z:\\"},
      {"//school/Общая/Zelm/PACKETS.1/PHYSICS.TST",
       "\\\\school\\Общая\\Zelm\\PACKETS.1\\PHYSICS.TST лежит в сетевой папке без буквы диска, а конвертер называет "
       "файлы только с буквой; дайте папке букву командой net use Z: \\\\school\\Общая и укажите путь "
       "Z:\\Zelm\\PACKETS.1\\PHYSICS.TST"},
      {"//?/UNC/school/Общая/Zelm",
       "\\\\?\\UNC\\school\\Общая\\Zelm лежит в сетевой папке без буквы диска, а конвертер называет файлы только "
       "с буквой; дайте папке букву командой net use Z: \\\\school\\Общая и укажите путь Z:\\Zelm"},
      {"//./unc/server/share",
       "\\\\.\\unc\\server\\share лежит в сетевой папке без буквы диска, а конвертер называет файлы только с "
       "буквой; дайте папке букву командой net use Z: \\\\server\\share и укажите путь Z:\\"},
      {"//?/Volume{5e1d}/Zelm",
       "\\\\?\\Volume{5e1d}\\Zelm лежит на томе без буквы диска; дайте тому букву (в «Управлении дисками») и "
       "укажите путь с ней"},
  };
  for (const auto& c : cases) EXPECT_EQ(NoDriveRefusal(c.host), c.refusal) << c.host;
}

TEST(BatchPlaces, ADoubleClickConvertsOnlyAZelmDirectoryWithOldPackets) {
  // Each form is tried alone in a fresh tree, so any one of the three directories has to be
  // enough.
  for (const char* form : {"PACKETS.1", "PACKETS.2", "PACKETS.3"}) {
    TempTree tree;
    // The directory stays empty: its presence decides, not whether packets are in it.
    tree.MakeDir(std::string("zelm/") + form);
    std::string message;
    // The path comes back exactly as it was given, and the message stays empty.
    EXPECT_EQ(DoubleClickedZelm(tree.Path("zelm"), message), tree.Path("zelm")) << form;
    EXPECT_EQ(message, "");
  }
  // Three near misses together in one directory: if any of them were accepted, the result below
  // would not be empty.
  TempTree elsewhere;
  elsewhere.MakeDir("downloads/PACKETS");    // new packets only
  elsewhere.Write("downloads/PACKETS.1", "");  // a file, not the directory
  elsewhere.MakeDir("downloads/sub/PACKETS.1");  // deeper: never looked for
  std::string message;
  EXPECT_EQ(DoubleClickedZelm(elsewhere.Path("downloads"), message), "");
  // The message shows the path with backslashes, while the tree gives it with slashes, so the
  // expected text is turned the same way before comparing.
  std::string shown = elsewhere.Path("downloads");
  for (char& c : shown)
    if (c == '/') c = '\\';
  EXPECT_EQ(message, "zelmbatch: в папке " + shown +
                         " нет папок PACKETS.1, PACKETS.2, PACKETS.3 со старыми пакетами: конвертировать нечего.\n"
                         "Положите zelmbatch.exe в каталог Zelm (туда, где лежат эти папки) и запустите его там "
                         "двойным щелчком: он сконвертирует все старые пакеты и покажет отчёт.\n");
}

}  // namespace
}  // namespace zelm::batch
