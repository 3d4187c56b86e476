#pragma once
// Text conversions. The program keeps UTF-8 in memory; UTF-16LE appears only
// where a stored format holds it, and 8-bit code pages (CP932 and the
// configured "ANSI code page") where names or passwords are stored as bytes.
//
// Conversion to a code page behaves like Windows: a character the code page
// cannot hold becomes the code page's default character ('?'), one character
// at a time, and the conversion goes on.

#include <string>
#include <string_view>

namespace plat {

inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageShiftJis = 932;

// File names on Linux are bytes and need not be UTF-8. A byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC00 + byte, and
// Utf16ToUtf8 turns U+DC80..U+DCFF back into that byte, so such names
// survive a trip through UTF-16. Never throws.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Other unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
bool IsValidUtf8(std::string_view bytes);

// UTF-8 text to bytes of a code page (932, 1252, 65001, ...).
std::string Utf8ToCodePage(std::string_view utf8, int code_page);
// Bytes of a code page to UTF-8; undecodable bytes become the code page's
// default Unicode character (U+30FB for 932, else U+FFFD).
std::string CodePageToUtf8(std::string_view bytes, int code_page);
// Whether iconv knows the code page here.
bool IsCodePageSupported(int code_page);

// The process-wide "ANSI code page" (setting AnsiCodePage, default 932).
int AnsiCodePage();
void SetAnsiCodePage(int code_page);
inline std::string Utf8ToAnsi(std::string_view utf8) { return Utf8ToCodePage(utf8, AnsiCodePage()); }
inline std::string AnsiToUtf8(std::string_view bytes) { return CodePageToUtf8(bytes, AnsiCodePage()); }

// A name as it may be shown on a terminal, in a log or in a run summary:
// control characters become escapes ("\n", "\t", "\r", else "\xHH" for C0
// and DEL, "\u00HH" for C1), so that a file name can neither break a line nor drive the
// terminal, and so does every byte that is not part of a UTF-8 character
// ("\xHH": a Linux name may hold any byte, which a terminal or a UTF-16 log
// would garble); a backslash is doubled so the escapes stay unambiguous.
// Every other character is kept.
std::string EscapeControlCharacters(std::string_view name);

// UTF-16LE bytes as a format stores them, and back (an odd last byte is dropped).
std::string Utf16ToLeBytes(std::u16string_view utf16);
std::u16string LeBytesToUtf16(std::string_view bytes);

}  // namespace plat
