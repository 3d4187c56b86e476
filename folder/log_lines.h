#pragma once
// The folder job's own log lines (code, then path), besides the skipped
// line every job writes.

namespace folderjob {

inline constexpr char kFolderAttributesFailedLine[] = "0x%08x\t属性をコピーできませんでした:\t%s";
inline constexpr char kRightsFailedLine[] = "0x%08x\tアクセス権の設定に失敗しました:\t%s";
// A hard link to the previous generation could not be made; the file is
// written in full instead.
inline constexpr char kLinkFailedCopiedLine[] =
    "0x%08x\tハードリンクを作成できないため、ファイルをコピーします:\t%s";

}  // namespace folderjob
