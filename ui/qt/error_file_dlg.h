#pragma once
// CErrorFileDlg: the files and folders a run had to leave out, shown after
// the run, one line per entry: the code as eight upper-case hexadecimal
// digits, ": ", the path. GUI thread only.

#include <string>

#include <QDialog>

#include "engine/log/skipped_list.h"

class QPlainTextEdit;

// The list's text, lines separated by "\n".
std::string SkippedListText(const SkippedList& skipped);

class CErrorFileDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CErrorFileDlg(const SkippedList& skipped, QWidget* parent = nullptr);

  QPlainTextEdit& List() { return *list_; }

 private:
  QPlainTextEdit* list_;
};
