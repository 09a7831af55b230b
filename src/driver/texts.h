// The converter's texts that others use too, in code page 866: the messages
// of its checks of the packet it is given (zelmbatch shows them in UTF-8 for
// a packet it refuses), and the framed line of its banner and its end.
#pragma once

#include <string_view>

#include "support/dos_literal.h"
#include "support/text.h"

namespace zelm {

inline constexpr std::string_view kWrongExtension = "Неверно указано расширение файла пакета тестов: "_dos;
inline constexpr std::string_view kPacketNotFound = "Такой файл не найден!"_dos;
inline constexpr std::string_view kWrongLocation = "Неверное расположение файла пакета тестов!"_dos;
inline constexpr std::string_view kWrongForm =
    "Неверно указана форма вопросов в расширении каталога пакета тестов: "_dos;
inline constexpr std::string_view kTargetExists = "Такой файл УЖЕ есть!"_dos;

// A lead-in, 20 copies of a character, a title, 20 more, a lead-out: one text.
Text FramedLine(std::string_view leadIn, char character, std::string_view title, std::string_view leadOut);

}  // namespace zelm
