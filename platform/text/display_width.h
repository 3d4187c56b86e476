#pragma once
// How much room a text takes on a screen, in columns: East Asian wide
// characters (kana, kanji, full-width forms, Hangul) take two, combining
// marks none, the rest one. Terminals draw text so, and a window's
// proportional font comes close: a wide character takes the room of about
// two narrow ones.

#include <string>
#include <string_view>

namespace plat {

int DisplayWidth(std::string_view utf8);
// The end of `utf8` that fits in `columns`, led by "…" when it was cut, so a
// long path keeps its file name.
std::string KeepTail(std::string_view utf8, int columns);
// `path` shortened for a status line to at most `columns` columns (the
// path compaction of the job windows): its end behind "...", from a
// separator on where one falls in it, so that the file name shows whole.
// A file name longer than the room keeps its end.
std::string CompactPath(std::string_view path, int columns);

}  // namespace plat
