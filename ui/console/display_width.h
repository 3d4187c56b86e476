#pragma once
// Terminal columns a text takes: East Asian wide characters (kana, kanji,
// full-width forms, Hangul) take two, combining marks none, the rest one.

#include <string>
#include <string_view>

int DisplayWidth(std::string_view utf8);
// The end of `utf8` that fits in `columns`, led by "…" when it was cut, so a
// long path keeps its file name.
std::string KeepTail(std::string_view utf8, int columns);
