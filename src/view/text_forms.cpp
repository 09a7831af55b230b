// The forms of code page 866 bytes, from one table made at compile time;
// with SSE2, blocks of sixteen Cyrillic letters or of plain ASCII at once.
#include "view/text_forms.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoding/codepage.h"

namespace zelm::view {

namespace {

constexpr const char kHexDigits[] = "0123456789abcdef";

// The form of one byte in its first bytes, its length in the last: a form
// is copied eight bytes at once and the length says how many count.
struct Form {
  char bytes[8] = {};

  constexpr std::uint8_t size() const { return static_cast<std::uint8_t>(bytes[7]); }
  constexpr void Add(char c) {
    const std::uint8_t length = size();
    bytes[length] = c;
    bytes[7] = static_cast<char>(length + 1);
  }
  constexpr Form& operator+=(char c) {
    Add(c);
    return *this;
  }
  constexpr void AddHex(unsigned char c) {
    Add(kHexDigits[c >> 4]);
    Add(kHexDigits[c & 15]);
  }
};
static_assert(kLongestForm < sizeof(Form::bytes));
using Forms = std::array<Form, 256>;

constexpr Form FormOf(unsigned char c, Escape escape) {
  Form form;
  const bool control = c < 0x20 || c == 0x7F;
  if (control && escape == Escape::kPlain) {
    form.Add('\\');
    if (c == '\r') {
      form.Add('r');
    } else if (c == '\n') {
      form.Add('n');
    } else if (c == '\t') {
      form.Add('t');
    } else {
      form.Add('x');
      form.AddHex(c);
    }
  } else if (control) {
    for (char part : {'\\', 'u', '0', '0'}) form.Add(part);
    form.AddHex(c);
  } else if (escape == Escape::kJson && (c == '"' || c == '\\')) {
    form.Add('\\');
    form.Add(static_cast<char>(c));
  } else {
    codepage::AppendUtf8(form, codepage::ToUnicode(c));
  }
  return form;
}

constexpr Forms MakeForms(Escape escape) {
  Forms forms{};
  for (int c = 0; c < 256; ++c) forms[static_cast<std::size_t>(c)] = FormOf(static_cast<unsigned char>(c), escape);
  return forms;
}

constexpr Forms kPlainForms = MakeForms(Escape::kPlain);
constexpr Forms kJsonForms = MakeForms(Escape::kJson);

constexpr const Forms& FormsFor(Escape escape) { return escape == Escape::kPlain ? kPlainForms : kJsonForms; }

// `count` bytes at `from` by the table.
char* ByTable(char* to, const char* from, std::size_t count, const Forms& forms) {
  for (std::size_t i = 0; i < count; ++i) {
    const Form& form = forms[static_cast<unsigned char>(from[i])];
    std::memcpy(to, form.bytes, sizeof form.bytes);
    to += form.size();
  }
  return to;
}

// Code page 866 keeps the Cyrillic letters, Ё and ё aside, in two runs of
// consecutive code points, А..п and р..я. The UTF-8 form of a letter of a
// run is two bytes: the run's first byte, and the letter's byte plus the
// run's offset.
struct LetterRun {
  unsigned char first, last;

  constexpr char Lead() const { return kPlainForms[first].bytes[0]; }
  constexpr char Offset() const { return static_cast<char>(kPlainForms[first].bytes[1] - static_cast<char>(first)); }
  // Whether every letter's form is that, in both escapings.
  constexpr bool Holds() const {
    for (const Forms* forms : {&kPlainForms, &kJsonForms})
      for (int c = first; c <= last; ++c) {
        const Form& form = (*forms)[static_cast<std::size_t>(c)];
        if (form.size() != 2 || form.bytes[0] != Lead() ||
            form.bytes[1] != static_cast<char>(static_cast<char>(c) + Offset()))
          return false;
      }
    return true;
  }
};
constexpr LetterRun kAToPe{0x80, 0xAF};  // А..Я а..п
constexpr LetterRun kErToYa{0xE0, 0xEF};  // р..я
static_assert(kAToPe.Holds() && kErToYa.Holds());

#if defined(__SSE2__)

__m128i Bytes(char c) { return _mm_set1_epi8(c); }
__m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void Store(char* to, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes); }
unsigned Mask(__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); }

// 0xFF in each byte of `block` from `first` to `last`, 0 in the others.
__m128i InRange(__m128i block, unsigned char first, unsigned char last) {
  // From 0x80, the least of the bytes compared as signed, one compare does.
  if (first == 0x80 && last < 0xFF) return _mm_cmplt_epi8(block, Bytes(static_cast<char>(last + 1)));
  const __m128i above = _mm_sub_epi8(block, Bytes(static_cast<char>(first)));
  return _mm_cmpeq_epi8(_mm_subs_epu8(above, Bytes(static_cast<char>(last - first))), _mm_setzero_si128());
}

// The bytes of a block that are letters of the runs, and those of the later run.
struct Letters {
  unsigned mask;
  __m128i late;
};

Letters LettersOf(__m128i block) {
  const __m128i late = InRange(block, kErToYa.first, kErToYa.last);
  return {Mask(_mm_or_si128(InRange(block, kAToPe.first, kAToPe.last), late)), late};
}

// The forms of a block of letters: 32 bytes, of which those of the letters count.
void PutLetters(char* to, __m128i block, __m128i late) {
  const auto pick = [&late](char early, char other) {
    return _mm_xor_si128(Bytes(early), _mm_and_si128(late, Bytes(static_cast<char>(early ^ other))));
  };
  const __m128i lead = pick(kAToPe.Lead(), kErToYa.Lead());
  const __m128i second = _mm_add_epi8(block, pick(kAToPe.Offset(), kErToYa.Offset()));
  Store(to, _mm_unpacklo_epi8(lead, second));
  Store(to + 16, _mm_unpackhi_epi8(lead, second));
}

// The bytes that are their own form.
template <Escape escape>
__m128i OwnForms(__m128i block) {
  const __m128i printable = InRange(block, 0x20, 0x7E);
  if constexpr (escape == Escape::kPlain) return printable;
  const __m128i escaped = _mm_or_si128(_mm_cmpeq_epi8(block, Bytes('"')), _mm_cmpeq_epi8(block, Bytes('\\')));
  return _mm_andnot_si128(escaped, printable);
}

// The forms of `count` bytes at `at` (at most sixteen, whose bits are
// `valid`), sixteen of which can be read. A block all of letters or all of
// bytes that are their own form goes at once; any other through the table.
// Splitting a block at each change of kind costs more than it saves: in
// words of a few letters between spaces and signs, the processor mispredicts
// the branches that choose the kind.
template <Escape escape>
char* PutBlock(char* to, const char* at, std::size_t count, unsigned valid) {
  const __m128i block = Load(at);
  const Letters letters = LettersOf(block);
  if ((letters.mask & valid) == valid) {
    PutLetters(to, block, letters.late);
    return to + 2 * count;
  }
  if ((Mask(OwnForms<escape>(block)) & valid) == valid) {
    Store(to, block);
    return to + count;
  }
  return ByTable(to, at, count, FormsFor(escape));
}

template <Escape escape>
char* ByBlocks(char* to, std::string_view dos) {
  const char* at = dos.data();
  const char* const end = at + dos.size();
  for (; end - at >= 16; at += 16) to = PutBlock<escape>(to, at, 16, 0xFFFF);
  if (at == end) return to;
  // The last few bytes from a copy, which can be read sixteen bytes on.
  char tail[16] = {};
  const auto rest = static_cast<std::size_t>(end - at);
  std::memcpy(tail, at, rest);
  return PutBlock<escape>(to, tail, rest, (1u << rest) - 1);
}

#endif

}  // namespace

char* AppendForms(char* to, std::string_view dos, Escape escape) {
#if defined(__SSE2__)
  return escape == Escape::kPlain ? ByBlocks<Escape::kPlain>(to, dos) : ByBlocks<Escape::kJson>(to, dos);
#else
  return AppendFormsByteByByte(to, dos, escape);
#endif
}

char* AppendFormsByteByByte(char* to, std::string_view dos, Escape escape) {
  return ByTable(to, dos.data(), dos.size(), FormsFor(escape));
}

}  // namespace zelm::view
