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

}  // namespace restore
