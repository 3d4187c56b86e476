/*
 * Maps the program's question (text, button set, icon) onto a QMessageBox, and the pressed button
 * back onto an Answer. The text is decoded from UTF-8 with "\r\n" turned into "\n". ShownPart cuts
 * it to a part that fits the screen, and it is shown as plain text. When the cut changed it, the
 * full text goes into the box's details.
 */
#include "ui/qt/message_box.h"

namespace qtui {

QMessageBox::StandardButtons ButtonsFor(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::AbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
  }
  // Reached only for a value outside the listed cases; such a box gets a single OK button.
  return QMessageBox::Ok;
}

QMessageBox::Icon IconFor(Icon icon) {
  switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

Answer AnswerForButton(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Ignore: return Answer::Ignore;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
  }
}

QString FromText(const std::string& text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Only "\r\n" pairs are replaced; a lone "\r" stays in the text.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QString EscapeMnemonics(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return escaped;
}

QString ShownPart(const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() <= kMostShownLines) return text;
  return (lines.mid(0, kMostShownLines - kShownLastLines - 1) + QStringList{QStringLiteral("…")} +
          lines.mid(lines.size() - kShownLastLines))
      .join(QLatin1Char('\n'));
}

Answer ShowMessageBox(QWidget* parent, const Question& question) {
  const QString text = FromText(question.text);
  QMessageBox box(IconFor(question.icon), QString::fromLatin1(kMessageBoxCaption), ShownPart(text),
                  ButtonsFor(question.buttons), parent);
  box.setTextFormat(Qt::PlainText);
  // ShownPart returns the text unchanged when it fits, so the two differ only for a shortened
  // text, and only then are details offered.
  if (box.text() != text) box.setDetailedText(text);
  box.exec();
  return AnswerForButton(box.standardButton(box.clickedButton()));
}

}  // namespace qtui
