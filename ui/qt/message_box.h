#pragma once
// Message boxes of the jobs in Qt form: the style bits the jobs are written
// against (a button set and an icon) become a QMessageBox, and the button
// pressed becomes the answer code the jobs test for. Texts come with "\r\n"
// line breaks and are shown with plain line breaks, never as rich text.
// GUI thread only.

#include <string>

#include <QMessageBox>
#include <QString>

class QWidget;

namespace qtui {

// The caption of every message box the program shows.
inline constexpr const char* kMessageBoxCaption = "Orvandel";

QMessageBox::StandardButtons ButtonsForStyle(unsigned style);
QMessageBox::Icon IconForStyle(unsigned style);
// The answer code (IDOK ... IDNO) of a pressed button; IDCANCEL for a box
// closed without one.
int AnswerForButton(QMessageBox::StandardButton button);

// UTF-8 text with "\r\n" breaks as a widget's text.
QString FromText(const std::string& text);
// `text` for a widget that treats "&" as a mnemonic marker: a user's "&"
// stays an "&" instead of underlining the next letter.
QString EscapeMnemonics(const QString& text);

// Shows `text` modally over `parent` and returns the answer code.
int ShowMessageBox(QWidget* parent, const std::string& text, unsigned style);

}  // namespace qtui
