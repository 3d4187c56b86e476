#include "ui/qt/error_file_dlg.h"

#include <cstdio>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

std::string SkippedListText(const SkippedList& skipped) {
  std::string text;
  for (const SkippedEntry& entry : skipped) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X: ", static_cast<unsigned>(entry.code));
    text.append(code).append(entry.path).push_back('\n');
  }
  return text;
}

CErrorFileDlg::CErrorFileDlg(const SkippedList& skipped, QWidget* parent)
    : QDialog(parent), list_(new QPlainTextEdit(this)) {
  setWindowTitle(QStringLiteral("バックアップされなかったファイル・フォルダ一覧"));
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  for (const char* text :
       {"バックアップは完了しましたが、以下のファイル・フォルダはいずれかの理由により、"
        "バックアップできませんでした。",
        "・ファイル・フォルダが他のプロセスにより使用中", "・ファイル・フォルダに対するアクセス権がない",
        "・メディアに対してサイズが大きすぎる"}) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  list_->setReadOnly(true);
  list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  list_->setPlainText(QString::fromStdString(SkippedListText(skipped)));
  layout->addWidget(list_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(520, 360);
}
