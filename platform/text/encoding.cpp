#include "platform/text/encoding.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <utility>

namespace plat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
std::atomic<int> ansi_code_page{kCodePageShiftJis};

// Decodes one UTF-8 sequence at `pos`; returns false for an invalid one
// (overlong, surrogate, out of range, truncated). `length` is always >= 1 so
// that a caller can step over bad bytes.
bool DecodeUtf8(std::string_view s, size_t pos, char32_t& code, size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  length = 1;
  if (b0 < 0x80) {
    code = b0;
    return true;
  }
  size_t need;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, code = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, code = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, code = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  length = need + 1;
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `prefix` and the byte as two lower-case hexadecimal digits.
void AppendHexEscape(std::string& out, const char* prefix, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

std::string IconvName(int code_page) {
  switch (code_page) {
    case kCodePageUtf8: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    default:
      if (code_page >= 28591 && code_page <= 28599)
        return "ISO-8859-" + std::to_string(code_page - 28590);
      return "CP" + std::to_string(code_page);
  }
}

// One iconv descriptor per direction and code page, per thread: opening one
// costs far more than a short conversion.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in`; at a sequence it cannot convert, calls on_bad(out, in,
  // left) which must step over the offending input and may append output.
  template <class OnBad>
  void Run(std::string_view in, std::string& out, OnBad on_bad) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char chunk[4096];
    while (src_left > 0) {
      char* dst = chunk;
      size_t dst_left = sizeof chunk;
      const size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(chunk, static_cast<size_t>(dst - chunk));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      on_bad(out, src, src_left);  // EILSEQ or EINVAL (truncated input)
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = chunk;
    size_t dst_left = sizeof chunk;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.append(chunk, static_cast<size_t>(dst - chunk));
  }

 private:
  iconv_t cd_;
};

Converter& ConverterFor(const std::string& to, const std::string& from) {
  thread_local std::map<std::pair<std::string, std::string>, Converter> cache;
  auto it = cache.find({to, from});
  if (it == cache.end())
    it = cache.emplace(std::piecewise_construct, std::forward_as_tuple(to, from),
                       std::forward_as_tuple(to, from))
             .first;
  return it->second;
}

// Valid UTF-8 with every bad sequence replaced, so iconv never sees one.
std::string SanitizeUtf8(std::string_view utf8) {
  if (IsValidUtf8(utf8)) return std::string(utf8);
  std::string clean;
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t code;
    size_t length;
    AppendUtf8(clean, DecodeUtf8(utf8, pos, code, length) ? code : kReplacement);
    pos += length;
  }
  return clean;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t code;
    size_t length;
    // A byte that is not UTF-8 travels as a lone surrogate U+DC80..U+DCFF,
    // which Utf16ToUtf8 turns back into the same byte.
    if (!DecodeUtf8(utf8, pos, code, length)) code = 0xDC00 + static_cast<unsigned char>(utf8[pos]);
    pos += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (code >= 0xDC80 && code <= 0xDCFF) {
      out += static_cast<char>(code - 0xDC00);  // a raw byte, see Utf8ToUtf16
      continue;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacement;
    }
    AppendUtf8(out, code);
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t code;
    size_t length;
    if (!DecodeUtf8(bytes, pos, code, length)) return false;
    pos += length;
  }
  return true;
}

std::string Utf8ToCodePage(std::string_view utf8, int code_page) {
  const std::string clean = SanitizeUtf8(utf8);
  if (code_page == kCodePageUtf8) return clean;
  Converter& to_page = ConverterFor(IconvName(code_page), "UTF-8");
  if (!to_page.ok()) return code_page == kCodePageShiftJis ? clean : Utf8ToCodePage(clean, kCodePageShiftJis);
  std::string out;
  out.reserve(clean.size());
  to_page.Run(clean, out, [](std::string& text, char*& src, size_t& left) {
    // The input is valid UTF-8, so the offending character's length is known.
    char32_t code;
    size_t length;
    DecodeUtf8(std::string_view(src, left), 0, code, length);
    src += length;
    left -= length;
    text += '?';
  });
  return out;
}

std::string CodePageToUtf8(std::string_view bytes, int code_page) {
  if (code_page == kCodePageUtf8) return SanitizeUtf8(bytes);
  Converter& from_page = ConverterFor("UTF-8", IconvName(code_page));
  if (!from_page.ok())
    return code_page == kCodePageShiftJis ? SanitizeUtf8(bytes) : CodePageToUtf8(bytes, kCodePageShiftJis);
  const char32_t fallback = code_page == kCodePageShiftJis ? 0x30FB : kReplacement;
  std::string out;
  out.reserve(bytes.size() * 2);
  from_page.Run(bytes, out, [fallback](std::string& text, char*& src, size_t& left) {
    ++src;
    --left;
    AppendUtf8(text, fallback);
  });
  return out;
}

bool IsCodePageSupported(int code_page) {
  return code_page == kCodePageUtf8 || ConverterFor(IconvName(code_page), "UTF-8").ok();
}

int AnsiCodePage() { return ansi_code_page.load(std::memory_order_relaxed); }

void SetAnsiCodePage(int code_page) {
  ansi_code_page.store(IsCodePageSupported(code_page) ? code_page : kCodePageShiftJis,
                       std::memory_order_relaxed);
}

std::string Utf16ToLeBytes(std::u16string_view utf16) {
  std::string out;
  out.resize(utf16.size() * 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    out[2 * i] = static_cast<char>(utf16[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
  }
  return out;
}

std::u16string LeBytesToUtf16(std::string_view bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string EscapeControlCharacters(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': shown += "\\n"; continue;
      case '\r': shown += "\\r"; continue;
      case '\t': shown += "\\t"; continue;
      case '\\': shown += "\\\\"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      AppendHexEscape(shown, "\\x", byte);
      continue;
    }
    if (byte < 0x80) {
      shown += c;
      continue;
    }
    char32_t code = 0;
    size_t length = 1;
    if (!DecodeUtf8(name, i, code, length)) {
      AppendHexEscape(shown, "\\x", byte);  // a byte of no character
    } else if (code <= 0x9F) {
      AppendHexEscape(shown, "\\u00", static_cast<unsigned char>(code));  // C1 controls (CSI ...)
    } else {
      shown.append(name.substr(i, length));
    }
    i += length - 1;
  }
  return shown;
}

}  // namespace plat
