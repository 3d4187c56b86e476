#pragma once
// The texts the restore shows, in one place so that the dialog, the terminal
// tool and the tests use the same words.

namespace restore {

inline constexpr char kPasswordLengthMessage[] = "パスワードは半角文字で4～56文字です。";
inline constexpr char kPasswordRequiredMessage[] = "パスワードを入力してください。";
inline constexpr char kDestinationErrorFormat[] = "%08x: エラーが発生しました。";
inline constexpr char kPasswordMismatchMessage[] = "パスワードが一致しません。";
inline constexpr char kArchiveUnreadableMessage[] = "アーカイブファイルを開けません。";
inline constexpr char kCompletedMessage[] = "復号化処理を完了しました。";
inline constexpr char kCancelledMessage[] = "復号化処理はキャンセルされました。";
// Heads the list of streams of an archive that were not restored or failed
// their check.
inline constexpr char kStreamsFailedMessage[] = "次のファイルを正しく復元できませんでした。";
inline constexpr char kVerifyFailedMessage[] = "次のファイルはダイジェストまたはCRCが一致しません。";
inline constexpr char kMoreFailuresFormat[] = "ほか %zu 件";
// A dropped or named item that is not there, or is neither kind of backup.
inline constexpr char kItemMissingMessage[] = "ファイルまたはフォルダーが見つかりません。";
inline constexpr char kNotABackupMessage[] = "QVEファイルでもQVAファイルでもありません。";
// The items held no QVE file and no QVA archive.
inline constexpr char kNothingToRestoreMessage[] = "復元するファイルがありません。";
// A QVE file whose structure or compressed data is broken (a wrong
// password cannot cause that).
inline constexpr char kDamagedMessage[] = "ファイルが破損しています。";
// A QVE file whose digest does not match while others matched the same
// password.
inline constexpr char kDigestMismatchMessage[] =
    "ダイジェストが一致しません（ファイルが破損しているか、パスワードが異なります）。";
// A folder on the way to a restored file is a symbolic link.
inline constexpr char kLinkInPathMessage[] = "保存先のフォルダーがシンボリックリンクのため、復元しませんでした。";
// Heads the list of files that were not restored because a file of the
// same name was already at the destination.
inline constexpr char kLeftAloneMessage[] = "次のファイルは保存先に既にあるため、上書きしませんでした。";

}  // namespace restore
